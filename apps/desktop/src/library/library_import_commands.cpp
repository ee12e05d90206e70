/*
 * Serves artwork thumbnails, backs up the database and brings M3U and iTunes lists into the
 * library. Both imports turn an entry into a path as the disk spells it, read the file's tags,
 * pass over what the player would refuse, store the row, see to its album and link it to a
 * playlist. The M3U import reuses a row the library already holds, while the iTunes import reads
 * the tags again and updates it. Files are read before the library lock is taken, so slow disks
 * don't hold up other commands. An error returns at once, and the imports undo nothing they wrote
 * before it.
 */
#include "library/library_import_commands.hpp"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <utility>

#include "commands/replies.hpp"
#include "cv/base/paths.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/backup.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/file_on_disk.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/import.hpp"
#include "cv/core/library/itunes_library.hpp"
#include "cv/core/library/m3u_list.hpp"
#include "cv/core/library/thumbnail.hpp"
#include "host/save_dialog_paths.hpp"
#include "state/app_state.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace fs = std::filesystem;
namespace db = cv::core::db;
namespace lib = cv::core::library;

namespace {

// A pipe, a device or a socket: neither a file nor a folder.
bool is_special_file(const std::string& path) {
  // stat follows links, so a link to a pipe counts as a pipe. A path that can't be examined gives
  // false and is left for the tag read to report.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Both paths are resolved first, so ".." and links can't disguise where a file lies:
// /d/artwork/../library.db becomes /d/library.db and fails. Comparing whole components keeps
// /d/artwork2/x.png out of /d/artwork, which a plain text prefix would let in. The folder itself
// doesn't count as inside, and a path that can't be resolved is refused.
bool inside(const fs::path& folder, const fs::path& p) {
  std::error_code ec;
  fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  fs::path c = fs::weakly_canonical(p, ec);
  if (ec) return false;
  auto [fi, ci] = std::mismatch(f.begin(), f.end(), c.begin(), c.end());
  return fi == f.end() && ci != c.end();
}

// Compares the text exactly as stored, without resolving it, so another spelling of the same file
// doesn't match. One bound value serves both halves of the query, and one hit is enough.
bool named_as_art(db::LibraryConnection& conn, const std::string& path) {
  auto rows = db::query_list<int>(
      conn,
      "SELECT 1 FROM tracks WHERE art_path = ?1 UNION ALL SELECT 1 FROM albums WHERE art_path = ?1 "
      "LIMIT 1",
      std::initializer_list<db::SqlValue>{db::sql_text(path)}, {},
      [](const db::Statement&) { return cv::Result<int>(1); });
  // A failed query counts as "not named", so the path is refused.
  return rows && !rows->empty();
}

// The album step of an import: a failed lookup ends the import, a failed create does not.
cv::Status ensure_album(db::LibraryConnection& conn, const db::NewTrack& t) {
  if (!t.album) return {};
  // Two layers to tell apart: !found is a failed query, !*found an album that isn't there yet.
  auto found = db::album_id_by_title(conn, *t.album);
  if (!found) return cv::fail("querying album by title");
  if (!*found) (void)db::get_or_create_album(conn, *t.album, t.album_artist);
  return {};
}

constexpr std::string_view kBackupNotChosen = "backup path was not chosen in the save dialog";

}  // namespace

bool art_path_allowed(const std::string& path, const fs::path& art_dir, AppState* state) {
  // The folder check comes first because it needs neither the state nor the library lock.
  if (inside(art_dir, path)) return true;
  if (state == nullptr) return false;
  auto conn = state->library.lock();
  return named_as_art(*conn, path);
}

cv::Result<std::optional<std::string>> read_art(const AppHandle& app, PathArgs args) {
  auto state = app_state(app);
  // Only artwork the library knows of is read, whatever path the page sends.
  if (!art_path_allowed(args.path, cv::paths::app_data_dir() / "artwork", state.get()))
    return std::nullopt;
  return lib::make_thumbnail(args.path);
}

cv::Result<std::string> backup_database(BackupArgs args) {
  // Only a file the user picked in this run's save dialog is written.
  if (!save_dialog::was_chosen(args.dest)) return cv::fail(std::string(kBackupNotChosen));
  // Works from the database file's path and not from the connection in AppState, so no library
  // lock is taken here.
  auto done = db::backup_library(cv::paths::app_data_dir() / "library.db", args.dest);
  if (!done) return std::unexpected(std::move(done.error()));
  // Moved only now, because the backup above still reads it.
  return std::move(args.dest);
}

cv::Result<std::tuple<std::int64_t, std::uint64_t, std::uint64_t>> import_playlist_m3u(
    AppState& state, PathArgs args) {
  const std::string& list_path = args.path;
  // Read before the playlist is created, so an unreadable list leaves no empty playlist behind.
  auto text = lib::read_m3u_file(list_path);
  if (!text) return std::unexpected(std::move(text.error()));
  const std::string folder = lib::m3u_list_folder(list_path);

  // The lambda confines the lock to the insert, so it is free again before any audio file is
  // opened.
  auto created = [&] {
    auto conn = state.library.lock();
    return db::insert_playlist(*conn, lib::m3u_playlist_name(list_path));
  }();
  if (!created) return std::unexpected(told_as(created.error(), "creating playlist"));
  const std::int64_t playlist = *created;
  std::uint64_t added = 0, skipped = 0;

  for (const std::string& line : lib::m3u_entry_lines(*text)) {
    std::optional<std::string> entry = lib::m3u_entry_path(folder, line);
    // The file as the disk spells it, which is the text its row holds.
    if (entry && !lib::is_unusable_path_text(*entry)) entry = lib::file_on_disk(*entry);
    // Tested again because file_on_disk may have replaced the entry with nothing or with other
    // text. Such lines are only counted: five entries with two passed over answer 3 added and 2
    // skipped.
    if (!entry || lib::is_unusable_path_text(*entry)) {
      ++skipped;
      continue;
    }
    const std::string& path = *entry;
    auto known = [&] {
      auto conn = state.library.lock();
      return db::track_by_path(*conn, path);
    }();
    if (!known) return std::unexpected(told_as(known.error(), "querying track by path"));
    std::int64_t track_id = 0;
    // A known track is linked as it stands; its file isn't opened and its tags aren't read.
    if (*known) {
      track_id = (*known)->id;
    } else {
      // A pipe or a device named like audio would block the tag read for good.
      if (is_special_file(path)) return cv::fail(path + ": not a regular file");
      // Unreadable tags end this import, whereas the iTunes import passes such a file over.
      auto tags = lib::read_file_tags(path);
      if (!tags) return cv::fail(path + ": " + tags.error().chain());
      // A row the player would refuse is no entry of a playlist.
      if (!lib::player_takes(*tags)) {
        ++skipped;
        continue;
      }
      db::NewTrack row = lib::new_track_from_tags(path, *tags);
      // Held across the upsert and ensure_album, which works on the same connection. It is
      // released at the end of this branch, before the append below takes the lock again.
      auto conn = state.library.lock();
      auto stored = db::upsert_track(*conn, row);
      if (!stored) return std::unexpected(told_as(stored.error(), "upserting track"));
      track_id = *stored;
      if (auto album = ensure_album(*conn, row); !album)
        return std::unexpected(std::move(album.error()));
    }
    auto appended = [&] {
      auto conn = state.library.lock();
      return db::insert_playlist_track(*conn, playlist, track_id);
    }();
    if (!appended) return std::unexpected(told_as(appended.error(), "appending playlist track"));
    ++added;
  }
  return std::tuple{playlist, added, skipped};
}

cv::Result<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> import_itunes_xml(
    AppState& state, PathArgs args) {
  auto library = lib::read_itunes_library(args.path);
  if (!library) return std::unexpected(std::move(library.error()));
  // Copied, so the configuration lock is released at the end of this statement and not held
  // through the import.
  const std::vector<fs::path> music_folders = state.config.lock()->music_folders;

  // Maps a track's key in the iTunes file to its row id here, so the playlists below can be
  // translated.
  std::map<std::string, std::int64_t, std::less<>> track_ids;
  std::uint64_t imported = 0, playlists = 0, skipped = 0;
  for (const lib::ItunesTrackEntry& entry : library->tracks) {
    if (!entry.location) {
      ++skipped;
      continue;
    }
    auto location = lib::itunes_location_path(*entry.location);
    // An entry without a location is passed over, but one whose location can't be converted ends
    // the import.
    if (!location) return std::unexpected(std::move(location.error()));
    // A relative path is another machine's file (its host kept in front), found here only
    // below the library's music folder.
    std::optional<std::string> path;
    // If the text is unusable, path stays empty and the next check passes the entry over.
    if (!lib::is_unusable_path_text(*location))
      path = lib::itunes_file_on_disk(*location, library->music_folder, music_folders);
    if (!path || lib::is_unusable_path_text(*path)) {
      ++skipped;
      continue;
    }
    auto tags = lib::read_file_tags(*path);
    // A row the player would refuse is no track of the library.
    if (!tags || !lib::player_takes(*tags)) {
      ++skipped;
      continue;
    }
    db::NewTrack row = lib::new_track_from_tags(*path, *tags);
    // Held to the end of this turn of the loop, so no other holder of the lock can change the row
    // between the lookup and the upsert.
    auto conn = state.library.lock();
    // A row the library already holds keeps its cover and device.
    if (auto existing = db::track_by_path(*conn, *path); existing && *existing) {
      row.art_path = (*existing)->art_path;
      row.device_id = (*existing)->device_id;
    }
    auto stored = db::upsert_track(*conn, row);
    if (!stored) return std::unexpected(told_as(stored.error(), "upserting track"));
    // If a key occurs twice, the later entry's row is the one playlists will use.
    track_ids.insert_or_assign(entry.key, *stored);
    if (auto album = ensure_album(*conn, row); !album)
      return std::unexpected(std::move(album.error()));
    ++imported;
  }

  for (const lib::ItunesPlaylist& p : library->playlists) {
    auto conn = state.library.lock();
    // Created before its tracks are matched, so a playlist with no imported track still exists in
    // the library but isn't counted in the answer.
    auto created = db::insert_playlist(*conn, p.name);
    if (!created) return std::unexpected(told_as(created.error(), "creating playlist"));
    std::uint64_t counted = 0;
    for (std::int64_t id : p.track_ids) {
      // Playlists hold numbers while the map is keyed by text, so 1042 is looked up as "1042". An
      // id whose track was passed over is left out without adding to skipped.
      auto found = track_ids.find(std::to_string(id));
      if (found == track_ids.end()) continue;
      (void)db::insert_playlist_track(*conn, *created, found->second);  // a failure is passed over
      ++counted;
    }
    if (counted > 0) ++playlists;
  }
  return std::tuple{imported, playlists, skipped};
}

}  // namespace corvane
