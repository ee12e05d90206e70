#include "playlists/playlist_commands.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <string_view>
#include "commands/replies.hpp"
#include "commands/track_replies.hpp"
#include "cv/base/files.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/playlists.hpp"
#include "host/save_dialog_paths.hpp"
#include "wire/library_json.hpp"

namespace corvane {

namespace db = cv::core::db;

namespace {

// A smart playlist's read is bounded; plain ones are read whole.
constexpr std::uint32_t kPlaylistRowLimit = 2000;
constexpr std::uint32_t kExportRowLimit = 100000;
constexpr std::string_view kExportNotChosen = "export path was not chosen in the save dialog";
// Its rules choose a smart playlist's tracks: an entry added by hand would never show.
constexpr std::string_view kSmartTakesNoTracks =
    "cannot add tracks to a smart playlist: its rules choose its tracks";

using cv::files::os_error_text;

// Creates or truncates the file and writes the text with one open and one write loop.
cv::Status write_whole_file(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return cv::fail(os_error_text(errno));
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return cv::fail(os_error_text(code));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return cv::fail(os_error_text(errno));
  return {};
}

template <class Change>
void answer_null(Invocation& inv, AppState& state, Change&& change) {
  respond_null(inv.reply, with_library(state, std::forward<Change>(change)));
}

template <class Insert>
void answer_new_id(Invocation& inv, AppState& state, Insert&& insert) {
  respond_integer_result(inv.reply, with_library(state, std::forward<Insert>(insert)));
}

}  // namespace

// Smart playlists keep no entries: their counts come from their rules. The list is read
// here, in call order; the counts on a worker, each under its own turn of the library lock,
// so that a large library holds up no other command. The page asks again after every
// library change, which keeps them current.
void list_playlists(Invocation& inv, AppState& state, Args&) {
  auto listed = with_library(state, db::fetch_playlists);
  const bool any_smart = listed && std::any_of(listed->begin(), listed->end(),
                                               [](const auto& p) { return p.is_smart; });
  if (!any_smart) return respond_list(inv.reply, listed, wire::write_playlist_summary_json);
  auto task = std::make_shared<Invocation>(std::move(inv));
  auto list = std::make_shared<std::vector<db::PlaylistSummary>>(std::move(*listed));
  // The call's app handle keeps the state alive while the task holds the call.
  task->app.runtime().spawn([task, held = &state, list] {
    for (db::PlaylistSummary& p : *list) {
      if (!p.is_smart) continue;
      auto counted = with_library(*held, [&](db::LibraryConnection& c) {
        return db::count_smart_playlist_tracks(c, p.rules_json.value_or("[]"), kPlaylistRowLimit);
      });
      // Rules that cannot be read show no tracks when opened either.
      p.track_count = counted.value_or(0);
    }
    respond_list(task->reply, cv::Result<std::vector<db::PlaylistSummary>>(std::move(*list)),
                 wire::write_playlist_summary_json);
  });
}

void create_playlist(Invocation& inv, AppState& state, Args& args) {
  answer_new_id(inv, state, [&](db::LibraryConnection& c) {
    return db::insert_playlist(c, args.text("name"));
  });
}

void create_smart_playlist(Invocation& inv, AppState& state, Args& args) {
  answer_new_id(inv, state, [&](db::LibraryConnection& c) {
    return db::insert_smart_playlist(c, args.text("name"), args.text("rulesJson"));
  });
}

void update_smart_playlist(Invocation& inv, AppState& state, Args& args) {
  answer_null(inv, state, [&](db::LibraryConnection& c) {
    return db::update_smart_playlist(c, args.i64("id"), args.text("name"), args.text("rulesJson"));
  });
}

void rename_playlist(Invocation& inv, AppState& state, Args& args) {
  answer_null(inv, state, [&](db::LibraryConnection& c) {
    return db::rename_playlist(c, args.i64("id"), args.text("name"));
  });
}

void delete_playlist(Invocation& inv, AppState& state, Args& args) {
  answer_null(inv, state,
              [&](db::LibraryConnection& c) { return db::delete_playlist(c, args.i64("id")); });
}

void playlist_tracks(Invocation& inv, AppState& state, Args& args) {
  answer_tracks(inv, state, [&](db::LibraryConnection& c) {
    return db::load_playlist_tracks(c, args.i64("playlistId"), kPlaylistRowLimit);
  });
}

void append_to_playlist(Invocation& inv, AppState& state, Args& args) {
  answer_null(inv, state, [&](db::LibraryConnection& c) -> cv::Status {
    const std::int64_t playlist_id = args.i64("playlistId");
    auto smart = db::is_smart_playlist(c, playlist_id);
    if (!smart) return cv::fail(std::move(smart.error()));
    if (*smart) return cv::fail(std::string(kSmartTakesNoTracks));
    return db::insert_playlist_track(c, playlist_id, args.i64("trackId"));
  });
}

void remove_from_playlist(Invocation& inv, AppState& state, Args& args) {
  answer_null(inv, state, [&](db::LibraryConnection& c) {
    return db::remove_playlist_track(c, args.i64("playlistId"), args.i64("trackId"));
  });
}

void move_in_playlist(Invocation& inv, AppState& state, Args& args) {
  answer_null(inv, state, [&](db::LibraryConnection& c) {
    return db::move_playlist_entry(c, args.i64("playlistId"), args.u32("from"), args.u32("to"));
  });
}

std::string extended_m3u_text(const std::vector<db::Track>& tracks) {
  // EXTINF text must stay on its line.
  auto one_line = [](std::string text) {
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    return text;
  };
  std::string out = "#EXTM3U\n";
  for (const db::Track& t : tracks) {
    // Nearest whole second, exact halves to the even neighbour (the default rounding mode).
    auto secs =
        static_cast<std::uint64_t>(std::nearbyint(static_cast<double>(t.duration_ms) / 1000.0));
    out += fmt::format("#EXTINF:{},{} - {}\n", secs, one_line(t.artist.value_or("Unknown")),
                       one_line(t.title));
    out += t.path;
    out += '\n';
  }
  return out;
}

void bulk_add_to_playlist(Invocation& inv, AppState& state, Args& args) {
  std::int64_t playlist_id = args.i64("playlistId");
  const auto& ids = args.i64_list("trackIds");
  cv::Status added;
  {
    auto conn = state.library.lock();
    auto smart = db::is_smart_playlist(*conn, playlist_id);
    if (!smart) {
      added = cv::fail(std::move(smart.error()));
    } else if (*smart) {
      added = cv::fail(std::string(kSmartTakesNoTracks));
    }
    for (auto id = ids.begin(); added && id != ids.end(); ++id)
      added = db::insert_playlist_track(*conn, playlist_id, *id);  // earlier appends stay
  }
  if (!added) return respond_error(inv.reply, added.error());
  respond_count_result(inv.reply, std::uint64_t{ids.size()});
}

void export_playlist_m3u(Invocation& inv, AppState& state, Args& args) {
  std::int64_t playlist_id = args.i64("playlistId");
  const std::string& dest = args.text("dest");
  // Only a file the user picked in this run's save dialog is written.
  if (!save_dialog::was_chosen(dest)) return inv.reply.reject_text(kExportNotChosen);
  cv::Result<std::uint64_t> written;
  {
    auto conn = state.library.lock();
    auto tracks = db::load_playlist_tracks(*conn, playlist_id, kExportRowLimit);
    if (!tracks) return respond_error(inv.reply, tracks.error());
    // The lock is held through the write.
    auto st = write_whole_file(dest, extended_m3u_text(*tracks));
    written =
        st ? cv::Result<std::uint64_t>(tracks->size()) : std::unexpected(std::move(st.error()));
  }
  respond_count_result(inv.reply, written);
}

}  // namespace corvane
