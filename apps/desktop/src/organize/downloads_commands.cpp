#include "organize/downloads_commands.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cv/base/files.hpp"
#include "cv/base/json.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"
#include "files/download_folders.hpp"
#include "files/path_pattern.hpp"
#include "files/track_move.hpp"
#include "host/events.hpp"
#include "organize/organize_change.hpp"
#include "organize/organize_commands.hpp"
#include "state/app_state.hpp"
#include "state/command_state.hpp"
#include "wire/answer_records.hpp"
#include "wire/library_json.hpp"
#include "wire/record_json.hpp"

namespace corvane::organize {

cv::Status trash_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  GFile* file = g_file_new_for_path(absolute.c_str());
  GError* error = nullptr;
  const bool trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (trashed) return {};
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return cv::fail(fmt::format("trash {}: {}", path.string(), text));
}

}  // namespace corvane::organize

namespace corvane {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using organize::OrganizeChange;

namespace {

constexpr std::int64_t kWeekSeconds = 604'800;

// A status query that follows links; any failure counts as gone.
bool file_present(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

fs::path download_folder(AppState& state) {
  return state.config.lock()->download_dir;
}

struct InboxFolders {
  fs::path download;
  std::vector<fs::path> music;
};

// The download folder, when it is one whose tracks may be thrown away or moved: a folder
// that is or holds a music folder (a setting made before this was checked, or music
// folders changed since) would put library files up for it.
cv::Result<InboxFolders> sound_inbox_folders(AppState& state) {
  InboxFolders folders;
  {
    auto config = state.config.lock();
    folders.download = config->download_dir;
    folders.music = config->music_folders;
  }
  if (auto sound = organize::check_download_folder(folders.download, folders.music); !sound)
    return cv::fail(std::move(sound.error()));
  return folders;
}

// Without a trailing separator, so that "/m/" is the folder "/m".
fs::path folder_form(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// A music folder itself or a folder below one, by whole components.
bool within_music_folder(const fs::path& folder, const std::vector<fs::path>& music) {
  return std::ranges::any_of(music, [&](const fs::path& m) {
    return !m.empty() &&
           (folder_form(folder) == folder_form(m) || organize::lies_inside(folder, m));
  });
}

// A file strictly below a music folder.
bool file_in_music_folder(const fs::path& file, const std::vector<fs::path>& music) {
  return file.lexically_normal().has_filename() &&
         std::ranges::any_of(music,
                             [&](const fs::path& m) { return organize::lies_inside(file, m); });
}

std::string not_a_download(std::int64_t id) {
  return fmt::format("track {} is not in the downloads folder", id);
}

// By whole path components, byte for byte, as the file system tells names apart.
bool in_inbox(const std::string& path, const fs::path& folder) {
  return organize::lies_inside(path, folder);
}

cv::Result<std::vector<db::Track>> inbox_tracks(AppState& state) {
  const fs::path folder = download_folder(state);
  auto rows = [&] {
    auto conn = state.library.lock();
    return db::downloaded_tracks(*conn, folder.string());
  }();
  // The query's LIKE folds ASCII case, so it may also return a lookalike folder's tracks.
  if (rows) std::erase_if(*rows, [&](const db::Track& t) { return !in_inbox(t.path, folder); });
  return rows;
}

cv::Result<std::vector<db::Track>> moved_tracks(AppState& state) {
  auto conn = state.library.lock();
  auto stmt = db::prepare_statement(
      *conn, "SELECT * FROM tracks WHERE moved = 1 ORDER BY date_added DESC, id DESC");
  if (!stmt) return cv::fail(std::move(stmt.error()).with_context("preparing moved query"));
  // No parameters to bind: a failing step is the collecting failure, as for the inbox.
  return cv::with_context(db::collect_tracks(*stmt), "collecting moved tracks");
}

// `now` in seconds since the epoch.
Inbox inbox_of(const std::vector<db::Track>& inbox, std::vector<db::Track> moved,
               std::int64_t now) {
  // Keyed by artist text, then album text, in byte order.
  std::map<std::pair<std::string, std::string>, InboxAlbum> by_key;
  for (const db::Track& t : inbox) {
    std::optional<std::string> artist = t.album_artist ? t.album_artist : t.artist;
    std::string title = t.album.value_or("Untitled");
    auto [it, fresh] = by_key.try_emplace({artist.value_or(""), title});
    InboxAlbum& g = it->second;
    if (fresh) {
      g.title = title;
      g.artist = artist;
    }
    ++g.track_count;
    g.total_size += t.file_size;
    g.newest = std::max(g.newest, t.date_added);
    if (!g.art_path && t.art_path) g.art_path = t.art_path;
  }
  std::vector<InboxAlbum> groups;
  groups.reserve(by_key.size());
  for (auto& [key, g] : by_key) groups.push_back(std::move(g));
  std::stable_sort(groups.begin(), groups.end(),
                   [](const InboxAlbum& a, const InboxAlbum& b) { return a.newest > b.newest; });

  std::vector<db::Track> present;
  std::uint64_t gone = 0;
  for (const db::Track& t : inbox) {
    if (file_present(t.path))
      present.push_back(t);
    else
      ++gone;
  }
  const std::int64_t week_start = now - kWeekSeconds;
  std::uint64_t total_size = 0, last_7d = 0;
  for (const db::Track& t : present) {
    total_size += t.file_size;
    if (t.date_added >= week_start) ++last_7d;
  }

  return {std::move(groups), gone, last_7d, {std::move(moved)}, total_size, {std::move(present)}};
}

// The track's file name, or "track" when its path has no ordinary last component.
std::string file_name_or_track(std::string_view path) {
  while (true) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path == ".")
      path = {};
    else if (path.ends_with("/."))
      path.remove_suffix(2);
    else
      break;
  }
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == ".." || !cv::json::is_valid_utf8(name)) return "track";
  return std::string(name);
}

cv::Result<db::Track> inbox_track(AppState& state, std::int64_t id) {
  auto row = [&] {
    auto conn = state.library.lock();
    return db::track_by_id(*conn, id);
  }();
  if (!row) return cv::fail(std::move(row.error()));
  if (!*row) return cv::fail(fmt::format("track {} not found", id));
  return std::move(**row);
}

cv::Status delete_track_row(AppState& state, std::int64_t id) {
  auto conn = state.library.lock();
  auto run =
      db::execute(*conn, "DELETE FROM tracks WHERE id = ?1", {db::sql_int(id)}, "deleting track");
  if (!run) return cv::fail(std::move(run.error()));
  return {};
}

cv::Status delete_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0)
    return cv::fail(fmt::format("delete {}: {}", path, cv::files::os_error_text(errno)));
  return {};
}

// Trash and delete: dispose of each file, then forget its row; stops at the first failure.
template <class Dispose>
cv::Result<std::uint64_t> dispose_tracks(const AppHandle& app, AppState& state,
                                         const std::vector<std::int64_t>& ids, Dispose dispose) {
  auto folders = sound_inbox_folders(state);
  if (!folders) return std::unexpected(std::move(folders.error()));
  for (std::int64_t id : ids) {
    auto track = inbox_track(state, id);
    if (!track) return std::unexpected(std::move(track.error()));
    // Only downloads are thrown away, whatever ids the page sends.
    if (!in_inbox(track->path, folders->download)) return cv::fail(not_a_download(id));
    if (auto st = dispose(track->path); !st) return std::unexpected(std::move(st.error()));
    if (auto st = delete_track_row(state, id); !st) return std::unexpected(std::move(st.error()));
  }
  app.emit(event::kLibraryChanged, "null");
  return std::uint64_t{ids.size()};
}

}  // namespace

}  // namespace corvane

CV_RECORD_JSON_DEFINE(corvane::InboxAlbum, CV_INBOX_ALBUM_FIELDS)
CV_RECORD_JSON_DEFINE(corvane::Inbox, CV_INBOX_FIELDS)

namespace corvane {

cv::Result<Inbox> downloads_list(AppState& state) {
  auto inbox = inbox_tracks(state);
  if (!inbox) return std::unexpected(std::move(inbox.error()));
  auto moved = moved_tracks(state);
  if (!moved) return std::unexpected(std::move(moved.error()));
  return inbox_of(*inbox, std::move(*moved), state.clock.unix_seconds());
}

cv::Result<std::uint64_t> downloads_move(const AppHandle& app, AppState& state,
                                         DownloadsMoveArgs args) {
  const std::vector<std::int64_t>& ids = args.track_ids;
  const fs::path dest(args.dest_folder);
  const bool use_pattern = args.use_pattern;
  const std::string pattern = state.config.lock()->organize.pattern;
  auto folders = sound_inbox_folders(state);
  if (!folders) return std::unexpected(std::move(folders.error()));
  // Downloads go into the library, nowhere else the page may name.
  if (!dest.is_absolute() || !within_music_folder(dest, folders->music))
    return cv::fail(fmt::format("cannot move downloads to {}: {}", dest.string(),
                                organize::kOutsideMusicFolders));

  std::vector<OrganizeChange> back;
  std::uint64_t moved = 0;
  // A stop after moves leaves them as what undo reverts, never an older organise.
  auto stop = [&](cv::Error error) -> cv::Result<std::uint64_t> {
    if (!back.empty()) *state.organize_journal.lock() = organize::undo_of_moves(std::move(back));
    return std::unexpected(std::move(error));
  };
  for (std::int64_t id : ids) {
    auto track = inbox_track(state, id);
    if (!track) return stop(std::move(track.error()));
    if (!in_inbox(track->path, folders->download)) return stop(cv::Error(not_a_download(id)));
    const fs::path joined = dest / (use_pattern ? organize::expand_path_pattern(*track, pattern)
                                                : file_name_or_track(track->path));
    // A ".." in the pattern must not lead out of the library.
    if (!file_in_music_folder(joined, folders->music))
      return stop(cv::Error(fmt::format("cannot move track {} to {}: {}", id, joined.string(),
                                        organize::kOutsideMusicFolders)));
    const std::string target = joined.lexically_normal().string();
    if (target == track->path || organize::something_at(target)) continue;
    if (auto st = organize::create_parent_folder(target); !st) return stop(std::move(st.error()));
    if (auto done = organize::move_track_file(state, id, track->path, target); !done)
      return stop(std::move(done.error().error));
    back.push_back({id, target, track->path, std::nullopt});
    ++moved;
  }
  *state.organize_journal.lock() = organize::undo_of_moves(std::move(back));
  {
    auto conn = state.library.lock();
    // One transaction for all the marks: committed one by one, each would wait for the disk.
    // Skipped ids are marked too; a failed marking is not the move's failure, and the marks
    // made before it stay.
    auto marking = db::Transaction::begin(*conn);
    for (std::int64_t id : ids) {
      auto marked = db::execute(*conn, "UPDATE tracks SET moved = 1 WHERE id = ?1",
                                {db::sql_int(id)}, "marking track moved");
      if (!marked) break;
    }
    if (marking) (void)marking->commit();
  }
  app.emit(event::kLibraryChanged, "null");
  return moved;
}

cv::Result<std::uint64_t> downloads_trash(const AppHandle& app, AppState& state,
                                          TrackIdsArgs args) {
  return dispose_tracks(app, state, args.track_ids,
                        [](const std::string& path) { return organize::trash_file(path); });
}

cv::Result<std::uint64_t> downloads_delete(const AppHandle& app, AppState& state,
                                           TrackIdsArgs args) {
  return dispose_tracks(app, state, args.track_ids, delete_file);
}

cv::Result<std::uint64_t> downloads_cleanup(AppState& state) {
  auto inbox = inbox_tracks(state);
  if (!inbox) return std::unexpected(std::move(inbox.error()));
  std::vector<std::int64_t> gone;
  for (const db::Track& t : *inbox)
    if (!file_present(t.path)) gone.push_back(t.id);
  if (gone.empty()) return std::uint64_t{0};
  // All the rows go in one transaction, or none does.
  cv::Status removed = [&]() -> cv::Status {
    auto conn = state.library.lock();
    auto tx = db::Transaction::begin(*conn);
    if (!tx) return cv::fail(std::move(tx.error()).with_context("deleting track"));
    for (std::int64_t id : gone) {
      auto run = db::execute(*conn, "DELETE FROM tracks WHERE id = ?1", {db::sql_int(id)},
                             "deleting track");
      if (!run) return cv::fail(std::move(run.error()));
    }
    return cv::with_context(tx->commit(), "deleting track");
  }();
  if (!removed) return std::unexpected(std::move(removed.error()));
  return std::uint64_t{gone.size()};
}

cv::Result<std::uint64_t> downloads_clear_moved(AppState& state) {
  auto conn = state.library.lock();
  return db::clear_moved_markers(*conn);
}

}  // namespace corvane
