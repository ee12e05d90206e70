#include "playlists/playlist_commands.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <string_view>
#include "cv/base/files.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/playlists.hpp"
#include "host/save_dialog_paths.hpp"
#include "state/command_state.hpp"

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

}  // namespace

// Smart playlists keep no entries: their counts come from their rules. The list is read
// here, in call order; the counts on a worker, each under its own turn of the library lock,
// so that a large library holds up no other command. The page asks again after every
// library change, which keeps them current.
void list_playlists(Call<PlaylistList>& call, AppState& state) {
  auto listed = with_library(state, db::fetch_playlists);
  const bool any_smart = listed && std::any_of(listed->begin(), listed->end(),
                                               [](const auto& p) { return p.is_smart; });
  if (!any_smart) return call.answer(std::move(listed));
  auto task = std::make_shared<Call<PlaylistList>>(std::move(call));
  auto list = std::make_shared<PlaylistList>(std::move(*listed));
  // The call's app handle keeps the state alive while the task holds the call.
  task->app().runtime().spawn([task, held = &state, list] {
    for (db::PlaylistSummary& p : *list) {
      if (!p.is_smart) continue;
      auto counted = with_library(*held, [&](db::LibraryConnection& c) {
        return db::count_smart_playlist_tracks(c, p.rules_json.value_or("[]"), kPlaylistRowLimit);
      });
      // Rules that cannot be read show no tracks when opened either.
      p.track_count = counted.value_or(0);
    }
    task->answer(std::move(*list));
  });
}

cv::Result<std::int64_t> create_playlist(AppState& state, NameArgs args) {
  return with_library(state,
                      [&](db::LibraryConnection& c) { return db::insert_playlist(c, args.name); });
}

cv::Result<std::int64_t> create_smart_playlist(AppState& state, SmartPlaylistArgs args) {
  return with_library(state, [&](db::LibraryConnection& c) {
    return db::insert_smart_playlist(c, args.name, args.rules_json);
  });
}

cv::Status update_smart_playlist(AppState& state, SmartPlaylistUpdateArgs args) {
  return with_library(state, [&](db::LibraryConnection& c) {
    return db::update_smart_playlist(c, args.id, args.name, args.rules_json);
  });
}

cv::Status rename_playlist(AppState& state, PlaylistRenameArgs args) {
  return with_library(
      state, [&](db::LibraryConnection& c) { return db::rename_playlist(c, args.id, args.name); });
}

cv::Status delete_playlist(AppState& state, IdArgs args) {
  return with_library(state,
                      [&](db::LibraryConnection& c) { return db::delete_playlist(c, args.id); });
}

cv::Result<std::vector<db::Track>> playlist_tracks(AppState& state, PlaylistIdArgs args) {
  return with_library(state, [&](db::LibraryConnection& c) {
    return db::load_playlist_tracks(c, args.playlist_id, kPlaylistRowLimit);
  });
}

cv::Status append_to_playlist(AppState& state, PlaylistTrackArgs args) {
  return with_library(state, [&](db::LibraryConnection& c) -> cv::Status {
    auto smart = db::is_smart_playlist(c, args.playlist_id);
    if (!smart) return cv::fail(std::move(smart.error()));
    if (*smart) return cv::fail(std::string(kSmartTakesNoTracks));
    return db::insert_playlist_track(c, args.playlist_id, args.track_id);
  });
}

cv::Status remove_from_playlist(AppState& state, PlaylistTrackArgs args) {
  return with_library(state, [&](db::LibraryConnection& c) {
    return db::remove_playlist_track(c, args.playlist_id, args.track_id);
  });
}

cv::Status move_in_playlist(AppState& state, PlaylistMoveArgs args) {
  return with_library(state, [&](db::LibraryConnection& c) {
    return db::move_playlist_entry(c, args.playlist_id, args.from, args.to);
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

cv::Result<std::uint64_t> bulk_add_to_playlist(AppState& state, PlaylistBulkAddArgs args) {
  const std::vector<std::int64_t>& ids = args.track_ids;
  cv::Status added;
  {
    auto conn = state.library.lock();
    auto smart = db::is_smart_playlist(*conn, args.playlist_id);
    if (!smart) {
      added = cv::fail(std::move(smart.error()));
    } else if (*smart) {
      added = cv::fail(std::string(kSmartTakesNoTracks));
    }
    for (auto id = ids.begin(); added && id != ids.end(); ++id)
      added = db::insert_playlist_track(*conn, args.playlist_id, *id);  // earlier appends stay
  }
  if (!added) return std::unexpected(std::move(added.error()));
  return std::uint64_t{ids.size()};
}

cv::Result<std::uint64_t> export_playlist_m3u(AppState& state, PlaylistExportArgs args) {
  // Only a file the user picked in this run's save dialog is written.
  if (!save_dialog::was_chosen(args.dest)) return cv::fail(std::string(kExportNotChosen));
  auto conn = state.library.lock();
  auto tracks = db::load_playlist_tracks(*conn, args.playlist_id, kExportRowLimit);
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  // The lock is held through the write.
  if (auto st = write_whole_file(args.dest, extended_m3u_text(*tracks)); !st)
    return std::unexpected(std::move(st.error()));
  return std::uint64_t{tracks->size()};
}

}  // namespace corvane
