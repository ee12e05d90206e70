/*
 * Renames a track, an album or an artist across file tags, library rows and, for tracks and
 * albums, paths on disk. Each command trims the name, reads what it needs under the library lock,
 * and lets the lock go before it writes tags. Tags come before rows, so a failed tag write ends
 * the command with the library's names unchanged. Moves come last and go through the organiser,
 * which keeps file and row together. The page is told of the change only once every step has
 * succeeded.
 */
#include "tags/rename_commands.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cv/base/json_writer.hpp"
#include "cv/base/unicode.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/renames.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "files/path_pattern.hpp"
#include "files/track_move.hpp"
#include "host/events.hpp"
#include "state/command_state.hpp"
#include "tags/rename_reimport.hpp"

namespace corvane {

namespace fs = std::filesystem;
namespace db = cv::core::db;
namespace lib = cv::core::library;

namespace {

constexpr std::string_view kMultipleFolders =
    "this album's tracks live in multiple folders — file renaming needs a single album folder. "
    "Use metadata-only.";

// The trimmed name, or "name is empty".
cv::Result<std::string> trimmed_new_name(const std::string& raw) {
  // Trimming comes before the test, so a name made only of white space is refused as empty too.
  const std::string_view name = cv::unicode::trim_white_space(raw);
  if (name.empty()) return cv::fail("name is empty");
  return std::string(name);
}

bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// ".ext" lower-cased from the file name, or nothing (no extension, or a hidden-style name).
std::string extension_suffix(const std::string& file_name) {
  // Only the last dot counts: "Live.2004.FLAC" gives ".flac", while ".flac", with its dot at
  // position 0, gives nothing.
  const auto dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  const std::string_view ext = std::string_view(file_name).substr(dot + 1);
  if (!cv::json::is_valid_utf8(ext)) return {};
  return "." + db::lower_case_full(ext);
}

// The organiser's journalled move: the file and its row change together under the library
// lock, so neither a scan nor a crash in between loses the row with its ratings, counts and
// playlist places.
cv::Status move_renamed_file(AppState& state, std::int64_t id, const fs::path& from,
                             const fs::path& to) {
  auto moved = organize::move_track_file(state, id, from.native(), to.native());
  if (!moved) return cv::fail(std::move(moved.error().error));
  return {};
}

// An album folder may move only when it lies strictly inside a music folder.
std::optional<std::string> album_folder_refusal(const fs::path& folder,
                                                const std::vector<fs::path>& music_folders) {
  const fs::path normal = folder.lexically_normal();
  for (const fs::path& root : music_folders) {
    const fs::path r = root.lexically_normal();
    // A normalised path keeps a trailing slash, so a root set as "/music/" would not equal the
    // folder "/music"; adding "/" to the folder catches that form as well.
    if (normal == r || normal.native() + "/" == r.native())
      return fmt::format("{} is a music folder and cannot be renamed", folder.native());
  }
  // An empty result means no music folder contains this one.
  const fs::path root = organize::containing_music_folder(normal, music_folders);
  if (root.empty()) return fmt::format("{} is {}", folder.native(), organize::kOutsideMusicFolders);
  return std::nullopt;
}

}  // namespace

cv::Status track_rename(const AppHandle& app, AppState& state, TrackRenameArgs args) {
  const std::int64_t id = args.track_id;
  auto name = trimmed_new_name(args.new_name);
  if (!name) return cv::fail(std::move(name.error()));
  const std::string& mode = args.mode;

  // The row is copied out so that the library lock ends with this block and is not held during the
  // tag write.
  std::optional<db::Track> track;
  {
    auto conn = state.library.lock();
    auto row = db::track_by_id(*conn, id);
    if (!row) return cv::fail(std::move(row.error()));
    track = std::move(*row);
  }
  if (!track) return cv::fail("track not found");
  fs::path current = track->path;

  // Each half runs unless the mode names the other one, so any string besides "metadata" and
  // "filename" does both.
  if (mode != "filename") {
    lib::TagWriteFields fields;
    fields.title = *name;
    if (auto st = lib::write_tags(current, fields); !st)
      return cv::fail("writing tags: " + st.error().chain());
    auto conn = state.library.lock();
    if (auto st = db::set_track_title(*conn, id, *name); !st)
      return cv::fail(std::move(st.error()));
  }

  if (mode != "metadata") {
    fs::path folder = current.parent_path();
    // A bare file name such as "a.mp3" has no parent path; "." makes its target a path in the
    // working directory.
    if (folder.empty()) folder = ".";
    const fs::path target = folder / (organize::sanitize_path_component(*name) +
                                      extension_suffix(current.filename().native()));
    // When the new name gives the path the file already has, the move is skipped; otherwise the
    // file itself would trip the "already exists" test.
    if (target.native() != current.native()) {
      if (path_exists(target)) return cv::fail(fmt::format("{} already exists", target.native()));
      if (auto st = move_renamed_file(state, id, current, target); !st)
        return cv::fail(std::move(st.error()));
      // The rescan below must be given the path where the file now is.
      current = target;
    }
  }

  emit_optional_json(app, event::kLibraryChanged, std::nullopt);
  start_rescan_after_rename(app, current);
  return {};
}

cv::Result<std::uint64_t> album_rename(const AppHandle& app, AppState& state,
                                       AlbumRenameArgs args) {
  const std::int64_t id = args.album_id;
  auto name = trimmed_new_name(args.new_name);
  if (!name) return cv::fail(std::move(name.error()));
  const std::string& mode = args.mode;

  // The lambda's return releases the library lock, so the tag writes and moves below work from a
  // copied list.
  cv::Result<std::vector<db::Track>> listed = [&] {
    auto conn = state.library.lock();
    return db::fetch_album_rename_tracks(*conn, id);
  }();
  if (!listed) return cv::fail(std::move(listed.error()));
  const std::vector<db::Track>& tracks = *listed;
  if (tracks.empty()) return cv::fail("album has no tracks");

  if (mode != "filename") {
    lib::TagWriteFields fields;
    fields.album = *name;
    for (const db::Track& t : tracks)
      if (auto st = lib::write_tags(t.path, fields); !st)
        return cv::fail(fmt::format("writing tags on {}: {}", t.path, st.error().chain()));
    auto conn = state.library.lock();
    if (auto st = db::rename_album_rows(*conn, id, *name); !st)
      return cv::fail(std::move(st.error()));
  }

  if (mode != "metadata") {
    // The set keeps distinct parents: tracks in "/m/Album/CD1" and "/m/Album/CD2" give two folders
    // and are refused, while any number of tracks in one folder gives one.
    std::set<std::string> folders;
    for (const db::Track& t : tracks)
      if (fs::path parent = fs::path(t.path).parent_path(); !parent.empty())
        folders.insert(parent.native());
    if (folders.size() != 1) return cv::fail(std::string(kMultipleFolders));
    const fs::path old_folder = *folders.begin();
    // The list is copied and the config lock ends with this statement. Holding it into the moves,
    // which take the library lock, would reverse the order of library, then config.
    const std::vector<fs::path> music_folders = state.config.lock()->music_folders;
    if (auto refusal = album_folder_refusal(old_folder, music_folders)) return cv::fail(*refusal);
    fs::path parent = old_folder.parent_path();
    if (parent.empty()) parent = ".";
    // The folder stays under the same parent: "/m/Old" renamed to "New" becomes "/m/New".
    const fs::path new_folder = parent / organize::sanitize_path_component(*name);
    if (new_folder != old_folder) {
      if (path_exists(new_folder))
        return cv::fail(fmt::format("{} already exists", new_folder.native()));
      // Files are moved one at a time instead of renaming the folder, so that each track's row
      // follows its file.
      for (const db::Track& t : tracks) {
        const fs::path target = new_folder / fs::path(t.path).filename();
        std::error_code ec;
        // The first pass creates the folder; later passes find it there, which create_directories
        // does not treat as an error.
        fs::create_directories(target.parent_path(), ec);
        if (ec)
          return cv::fail(
              fmt::format("create {}: {}", target.parent_path().native(), ec.message()));
        if (auto st = move_renamed_file(state, t.id, t.path, target); !st)
          return cv::fail(std::move(st.error()));
      }
      // Only an emptied folder goes; anything left in it (a cover, a playlist) keeps it.
      std::error_code ec;
      // A directory that is not empty cannot be removed this way, and the error left in ec is
      // ignored, so the rename still succeeds.
      fs::remove(old_folder, ec);
    }
  }

  emit_optional_json(app, event::kLibraryChanged, std::nullopt);
  // The count is of the album's listed tracks, whichever mode ran.
  return std::uint64_t{tracks.size()};
}

cv::Result<std::uint64_t> artist_rename(const AppHandle& app, AppState& state,
                                        ArtistRenameArgs args) {
  const std::int64_t id = args.artist_id;
  auto name = trimmed_new_name(args.new_name);
  if (!name) return cv::fail(std::move(name.error()));

  std::vector<db::Track> tracks;
  std::optional<std::string> old_name;
  {
    // The track list, the old name and the test for a taken name are read under one lock, so they
    // describe the same state of the library.
    auto conn = state.library.lock();
    auto listed = db::fetch_artist_tracks(*conn, id);
    if (!listed) return cv::fail(std::move(listed.error()));
    tracks = std::move(*listed);
    auto current = db::artist_name(*conn, id);
    if (!current) return cv::fail(std::move(current.error()));
    old_name = std::move(*current);
    // A name another artist holds would fail on the table after the files were written.
    auto taken = db::artist_name_taken(*conn, id, *name);
    if (!taken) return cv::fail(std::move(taken.error()));
    if (*taken) return cv::fail("renaming artist");
  }

  // Without a recorded old name there is nothing to compare the tracks with, so no tags are
  // written and only the rows change.
  if (old_name) {
    lib::TagWriteFields fields;
    fields.artist = *name;
    for (const db::Track& t : tracks) {
      // A listed track may carry another artist text, such as "A feat. B" when "A" is renamed; its
      // tag is left alone.
      if (t.artist != old_name) continue;
      if (auto st = lib::write_tags(t.path, fields); !st)
        return cv::fail(fmt::format("writing tags on {}: {}", t.path, st.error().chain()));
    }
  }

  // The lock is taken afresh, since it was free during the tag writes; the count returned is the
  // one the database step reports.
  cv::Result<std::uint64_t> renamed = [&] {
    auto conn = state.library.lock();
    return db::rename_artist(*conn, id, *name);
  }();
  if (!renamed) return cv::fail(std::move(renamed.error()));
  emit_optional_json(app, event::kLibraryChanged, std::nullopt);
  return *renamed;
}

}  // namespace corvane
