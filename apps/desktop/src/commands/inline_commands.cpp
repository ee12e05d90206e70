/*
 * Carries out library, playlist, organising, player and settings commands against the shared
 * AppState. Each handler fetches the state first and returns at once without it, the call having
 * been rejected already. Arguments are then read by position, and the library, player, config and
 * journal are each reached through their own lock. Where library and config are held together,
 * library is taken first. Organising works on a journal of moves: a preview only plans, while an
 * undo moves files back and returns what it could not undo to the journal.
 */
#include "commands/inline_commands.hpp"

#include "cv/base/files.hpp"

#include "commands/command_state.hpp"
#include "cv/base/runtime.hpp"
#include "slsk_manager/sidecar.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/events.hpp"
#include "app/library_scan.hpp"
#include "app/save_dialog_paths.hpp"
#include "commands/replies.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/health.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/player/controller.hpp"
#include "cv/player/player_state.hpp"
#include "organize/organize_change.hpp"
#include "organize/path_pattern.hpp"

namespace corvane {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using organize::OrganizeChange;

namespace {

// The row limit handed to load_playlist_tracks for one export.
constexpr std::uint32_t kExportRowLimit = 100000;
constexpr std::string_view kExportNotChosen = "export path was not chosen in the save dialog";

std::shared_ptr<AppState> take_state(Invocation& inv) { return state_or_reject(inv); }

using cv::files::os_error_text;

// Creates or truncates the file and writes the text with one open and one write loop.
cv::Status write_whole_file(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return cv::fail(os_error_text(errno));
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      int code = errno;
      ::close(fd);
      return cv::fail(os_error_text(code));
    }
    // write may take fewer bytes than asked: with 10 left and 4 written, the next round starts at
    // the fifth and asks for 6.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  if (::close(fd) != 0) return cv::fail(os_error_text(errno));
  return {};
}

// Something is there, a dangling link included.
bool something_at(const fs::path& p) {
  std::error_code ec;
  // symlink_status looks at the link itself, where fs::exists on the path would follow it and miss
  // a link whose target is gone. The error code keeps a failed look from throwing.
  return fs::exists(fs::symlink_status(p, ec));
}

// Builds a writer for a whole list from the writer of one item; an empty list gives an empty
// array. The item writer is captured by value, so the returned function does not depend on this
// call's frame.
template <class T, class Write>
auto list_writer(Write write) {
  return [write](cv::json::Writer& w, const std::vector<T>& items) {
    w.begin_array();
    for (const T& item : items) write(w, item);
    w.end_array();
  };
}

void write_organize_change(cv::json::Writer& w, const OrganizeChange& c) {
  w.begin_object();
  w.field("track_id", c.track_id);
  w.field("from", c.from);
  w.field("to", c.to);
  w.field("error", c.error);
  w.end_object();
}

// The library lists: one database operation under the library lock.
template <class Fetch, class Write>
void answer_library_list(Invocation& inv, Fetch fetch, Write write) {
  auto state = take_state(inv);
  if (!state) return;
  // The lambda bounds the lock: it is released when the fetch returns, before the result is
  // written as JSON.
  auto result = [&] {
    auto conn = state->library.lock();
    return fetch(*conn);
  }();
  respond_command_result(inv.reply, result, write);
}

}  // namespace

// True for every other name, including one that is no command at all.
bool inline_reads_state_first(std::string_view command) {
  // read_art works on a file alone and never touches AppState.
  return command != "read_art";
}

// Gives the header line, then two lines for each track in list order: its EXTINF line and its
// path. An empty list gives the header alone.
std::string extended_m3u_text(const std::vector<db::Track>& tracks) {
  // EXTINF text must stay on its line.
  auto one_line = [](std::string text) {
    // Each character is replaced on its own, so a "\r\n" pair becomes two spaces.
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    return text;
  };
  std::string out = "#EXTM3U\n";
  for (const db::Track& t : tracks) {
    // Nearest whole second, exact halves to the even neighbour (the default rounding mode).
    auto secs =
        static_cast<std::uint64_t>(std::nearbyint(static_cast<double>(t.duration_ms) / 1000.0));
    // A duration of 2500 ms is 2.5 s and gives 2, while 3500 ms is 3.5 s and gives 4. A track
    // without an artist is listed as "Unknown".
    out += fmt::format("#EXTINF:{},{} - {}\n", secs, one_line(t.artist.value_or("Unknown")),
                       one_line(t.title));
    out += t.path;
    out += '\n';
  }
  return out;
}

void get_stats(Invocation& inv, Args&) {
  // The statistics are a single object, so their writer is passed directly, without list_writer.
  answer_library_list(inv, db::library_stats, db::write_library_stats_json);
}

void library_issues(Invocation& inv, Args&) {
  answer_library_list(inv, db::library_health,
                      list_writer<db::LibraryIssue>(db::write_library_issue_json));
}

void list_albums(Invocation& inv, Args&) {
  answer_library_list(inv, db::fetch_albums, list_writer<db::Album>(db::write_album_json));
}

void list_artists(Invocation& inv, Args&) {
  answer_library_list(inv, db::fetch_artists, list_writer<db::Artist>(db::write_artist_json));
}

void list_album_artists(Invocation& inv, Args&) {
  answer_library_list(inv, db::fetch_album_artists, list_writer<db::Artist>(db::write_artist_json));
}

void downloads_clear_moved(Invocation& inv, Args&) {
  auto state = take_state(inv);
  if (!state) return;
  auto cleared = [&] {
    auto conn = state->library.lock();
    return db::clear_moved_markers(*conn);
  }();
  respond_count_result(inv.reply, cleared);
}

void bulk_add_to_playlist(Invocation& inv, Args& args) {
  auto state = take_state(inv);
  if (!state) return;
  std::int64_t playlist_id = args.i64(0);
  const auto& ids = args.i64_list(1);
  // Starts as success, so an empty id list skips the loop and answers 0.
  cv::Status added;
  {
    // One lock spans the whole loop, so the ids go in as an unbroken run as far as other holders
    // of this lock can see.
    auto conn = state->library.lock();
    for (std::int64_t id : ids) {
      added = db::insert_playlist_track(*conn, playlist_id, id);
      if (!added) break;  // earlier appends stay
    }
  }
  if (!added) return respond_error(inv.reply, added.error());
  // Counts the ids handed in; a repeated id was inserted, and is counted, each time.
  respond_count_result(inv.reply, std::uint64_t{ids.size()});
}

void bulk_delete_from_library(Invocation& inv, Args& args) {
  auto state = take_state(inv);
  if (!state) return;
  const auto& ids = args.i64_list(0);
  cv::Status deleted;
  {
    auto conn = state->library.lock();
    for (std::int64_t id : ids) {
      // The id is bound to ?1 rather than put into the SQL text.
      auto run = db::execute(*conn, "DELETE FROM tracks WHERE id = ?1", {db::sql_int(id)},
                             "deleting track");
      if (!run) {
        deleted = std::unexpected(std::move(run.error()));
        break;  // earlier rows stay deleted
      }
    }
  }
  if (!deleted) return respond_error(inv.reply, deleted.error(), "deleting track");
  // This is the number of ids asked for, not of rows removed: an id with no row still counts.
  respond_count_result(inv.reply, std::uint64_t{ids.size()});
}

void export_playlist_m3u(Invocation& inv, Args& args) {
  auto state = take_state(inv);
  if (!state) return;
  std::int64_t playlist_id = args.i64(0);
  const std::string& dest = args.text(1);
  // Only a file the user picked in this run's save dialog is written.
  if (!save_dialog::was_chosen(dest)) return inv.reply.reject_text(kExportNotChosen);
  cv::Result<std::uint64_t> written;
  {
    auto conn = state->library.lock();
    auto tracks = db::load_playlist_tracks(*conn, playlist_id, kExportRowLimit);
    if (!tracks) return respond_error(inv.reply, tracks.error());
    // The lock is held through the write.
    auto st = write_whole_file(dest, extended_m3u_text(*tracks));
    // The count is that of the tracks loaded, given only when the whole text was written and the
    // file closed without error.
    written =
        st ? cv::Result<std::uint64_t>(tracks->size()) : std::unexpected(std::move(st.error()));
  }
  respond_count_result(inv.reply, written);
}

void organize_preview(Invocation& inv, Args& args) {
  auto state = take_state(inv);
  if (!state) return;
  const std::string& pattern = args.text(0);
  // Filled under the locks and used after them, so planning holds up no other library or config
  // user.
  std::vector<db::Track> tracks;
  std::vector<fs::path> folders;
  {
    auto conn = state->library.lock();
    auto all = db::fetch_all_tracks(*conn);
    if (!all) return respond_error(inv.reply, all.error());
    tracks = std::move(*all);
    // Lock order: library, then config.
    folders = state->config.lock()->music_folders;
  }

  // Maps each planned target to the id of the first track that took it, in the order the tracks
  // were fetched.
  std::unordered_map<std::string, std::int64_t> claims;
  std::vector<OrganizeChange> plan;
  plan.reserve(tracks.size());
  for (const db::Track& t : tracks) {
    OrganizeChange change{t.id, t.path, {}, std::nullopt};
    auto target = organize::pattern_target(t, pattern, folders);
    if (!target) {
      // The target stays empty here, unlike in the two cases below, where the change carries both
      // a target and an error.
      change.error = target.error().outermost();
    } else {
      change.to = target->string();
      if (change.to == t.path) {
        change.error = "already in place";
      } else if (auto claimed = claims.find(change.to); claimed != claims.end()) {
        // If tracks 4 and 9 both come out at the same path, 4 claims it and 9 reports "conflicts
        // with track 4".
        change.error = fmt::format("conflicts with track {}", claimed->second);
      } else {
        claims.emplace(change.to, t.id);
      }
    }
    plan.push_back(std::move(change));
  }
  respond_command_result(inv.reply, cv::Result<std::vector<OrganizeChange>>(std::move(plan)),
                         list_writer<OrganizeChange>(write_organize_change));
}

void organize_undo(Invocation& inv, Args&) {
  auto state = take_state(inv);
  if (!state) return;
  // Takes the whole journal and leaves it empty, so its lock is not held during the file moves and
  // a second undo cannot pick up the same entries.
  std::vector<OrganizeChange> taken = std::exchange(*state->organize_journal.lock(), {});

  std::vector<OrganizeChange> not_undone;
  std::optional<cv::Error> failure;
  std::uint64_t count = 0;
  // Declared outside the loop because, after a failure, the entries from here on go back to the
  // journal.
  std::size_t i = 0;
  for (; i < taken.size(); ++i) {
    const OrganizeChange& e = taken[i];
    // Such an entry is dropped for good, as it is not put in not_undone either.
    if (e.error || e.to.empty()) continue;  // never a performed move
    fs::path from(e.from), to(e.to);
    // The file has gone from where it was put, or its former place is taken: try again later.
    if (!something_at(from) || something_at(to)) {
      not_undone.push_back(e);
      continue;
    }
    if (fs::path parent = to.parent_path(); !parent.empty()) {
      std::error_code ec;
      fs::create_directories(parent, ec);
      // The code is tested rather than the return value, which is also false when the folder
      // already exists.
      if (ec) {
        failure =
            cv::Error(fmt::format("create {}: {}", parent.string(), os_error_text(ec.value())));
        break;
      }
    }
    if (auto moved = organize::move_file(from, to); !moved) {
      // i still points at this entry, so it is kept for a later undo.
      failure = std::move(moved.error());
      break;
    }
    auto updated = [&] {
      // Locked for the path update alone, not for the file move before it.
      auto conn = state->library.lock();
      return db::update_track_path(*conn, e.track_id, e.to);
    }();
    if (!updated) {
      // With three entries and a failure at i = 1, entries 1 and 2 return to the journal if the
      // file goes back, but only entry 2 if it does not.
      failure = std::move(updated.error());
      // The library still names where the file was put: put it back there. Only when that
      // fails is the entry spent, the file being in its former place.
      if (!organize::move_file(to, from)) ++i;
      break;
    }
    ++count;
  }
  if (failure)
    for (; i < taken.size(); ++i)
      if (!taken[i].error && !taken[i].to.empty()) not_undone.push_back(std::move(taken[i]));

  // Moves that were not undone stay undoable, ahead of anything journalled since.
  if (!not_undone.empty()) {
    auto journal = state->organize_journal.lock();
    // With C and D left over and E journalled meanwhile, the journal becomes C, D, E.
    journal->insert(journal->begin(), std::make_move_iterator(not_undone.begin()),
                    std::make_move_iterator(not_undone.end()));
  }
  // Answered only after the journal is restored, so an undo sent in response to the error finds
  // the remaining moves.
  if (failure) return respond_error(inv.reply, *failure);
  inv.app.emit(event::kLibraryChanged, "null");
  respond_count_result(inv.reply, count);
}

void player_queue_remove_at(Invocation& inv, Args& args) {
  auto state = take_state(inv);
  if (!state) return;
  std::string snapshot;
  {
    auto player = state->player.lock();
    player->queue().remove_at(args.index(0));
    // Taken under the same lock as the removal, so the reply shows the queue as this call left it.
    snapshot = cv::player::player_state_json(cv::player::snapshot_player_state(*player));
  }
  inv.reply.resolve(std::move(snapshot));
}

void set_music_folders(Invocation& inv, Args& args) {
  auto state = take_state(inv);
  if (!state) return;
  const auto& folders = args.text_list(0);
  cv::Status saved;
  {
    auto config = state->config.lock();
    // Kept exactly as given: no existence check, duplicates and order kept.
    config->music_folders.assign(folders.begin(), folders.end());
    // Saved while the lock is still held, so two calls cannot write the file in a different order
    // from their changes.
    saved = config->save(cv::core::config::config_path());
  }
  if (!saved) return respond_error(inv.reply, saved.error());
  // After the config lock is released: the watcher reads the settings itself.
  restart_folder_watcher(inv.app);
  inv.reply.resolve("null");
}

void lastfm_set_api_credentials(Invocation& inv, Args& args) {
  auto state = take_state(inv);
  if (!state) return;
  cv::Status saved;
  {
    auto config = state->config.lock();
    // Both texts are moved out of the arguments, so they must not be read again after this.
    config->lastfm.api_key = std::move(args.text(0));
    config->lastfm.api_secret = std::move(args.text(1));
    saved = config->save(cv::core::config::config_path());
  }
  // The running session keeps its values until the next sign-in.
  respond_null(inv.reply, saved);
}

void slsk_list_conversations(Invocation& inv, Args&) {
  auto state = take_state(inv);
  if (!state) return;
  // The request waits for the daemon, so it leaves the command thread.
  auto task = std::make_shared<Invocation>(std::move(inv));
  // The task holds the call and the state by shared pointer, keeping both alive until it has
  // answered. inv has been moved from, so the reply must go through task.
  task->app.runtime().spawn([task, state] {
    auto client = slsk::slsk_client_or_err(*state);
    if (!client) return task->reply.reject_text(client.error().outermost());
    auto doc = cv::slsk::slskd_get_json_text(*client, "/api/v0/conversations");
    if (!doc) return task->reply.reject_text(doc.error().display());
    // The daemon's JSON text is handed on as received, without being parsed here.
    task->reply.resolve(std::move(*doc));
  });
}

}  // namespace corvane
