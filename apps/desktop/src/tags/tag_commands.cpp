/*
 * Serves the tag commands: each looks up a track row by id under the library lock, then reads or
 * writes the audio file, or answers from the row itself. The two that write give up the lock
 * first, then hand the written paths to a detached thread. That thread re-imports the files and
 * tells the page the library changed. The commands never update rows themselves, so a successful
 * answer can reach the page before the rows show the new tags.
 */
#include "tags/tag_commands.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/import.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "host/events.hpp"
#include "state/command_state.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {

namespace fs = std::filesystem;
namespace db = cv::core::db;
namespace lib = cv::core::library;

namespace {

constexpr std::string_view kTarget = "corvane_lib";

// The track row, or "querying track" / "track not found".
cv::Result<db::Track> track_of(db::LibraryConnection& conn, std::int64_t id) {
  // Two layers to unwrap: the outer one fails when the query does, the inner one is empty when no
  // row has the id.
  auto row = db::track_by_id(conn, id);
  if (!row) return cv::fail(std::move(row.error()));
  if (!*row) return cv::fail("track not found");
  return std::move(**row);
}

// Re-imports the files under one hold of the lock, then tells the page once. Each file is
// read even when it looks unchanged: a second save in the same second keeps size and time.
void reimport_files(const AppHandle& app, const std::vector<fs::path>& paths,
                    const fs::path& art_dir, std::string_view warning) {
  if (auto state = app_state(app)) {
    auto conn = state->library.lock();
    lib::ImportContext ctx{*conn, art_dir};
    for (const fs::path& path : paths)
      if (auto r = lib::import_file(ctx, path, lib::ImportRead::Always); !r)
        cv::log::warn(kTarget, "{}",
                      fmt::format(fmt::runtime(warning), lib::path_text(path), r.error().chain()));
  }
  // Sent even when an import failed, since the other files' rows may have changed.
  emit_optional_json(app, event::kLibraryChanged, std::nullopt);
}

// `warning` is a runtime format string: {0} is the path, {1} the error chain, and either may be
// left out. A placeholder beyond {1} compiles but throws on the thread.
void start_reimport(const AppHandle& app, std::vector<fs::path> paths, std::string warning) {
  try {
    // The captures own all they hold, because the thread outlives the command that started it.
    std::thread([app = clone_app_handle(app), paths = std::move(paths),
                 art = app_data_dir() / "artwork", warning = std::move(warning)] {
      reimport_files(app, paths, art, warning);
    }).detach();
  } catch (const std::system_error& e) {
    // The tags are already in the files by now, so the command still succeeds; only the re-import
    // is lost.
    cv::log::warn(kTarget, "starting the re-import thread: {}", e.what());
  }
}

}  // namespace

cv::Result<lib::FileTags> tag_editor_load(AppState& state, TrackIdArgs args) {
  // The file is read under the lock, as the row's path must stay the file read.
  auto conn = state.library.lock();
  auto row = track_of(*conn, args.track_id);
  if (!row) return cv::fail(std::move(row.error()));
  auto tags = lib::read_file_tags(row->path);
  if (!tags) return cv::fail("reading tags: " + tags.error().chain());
  tags->path = row->path;
  return std::move(*tags);
}

cv::Status tag_editor_save(const AppHandle& app, AppState& state, TagSaveArgs args) {
  std::string path;
  {
    // Scoped so that the lock is gone before the file is written.
    auto conn = state.library.lock();
    auto row = track_of(*conn, args.track_id);
    if (!row) return cv::fail(std::move(row.error()));
    path = std::move(row->path);
  }
  if (auto st = lib::write_tags(path, args.fields); !st)
    return cv::fail("writing tags: " + st.error().chain());
  start_reimport(app, {fs::path(path)}, "rescan after tag edit failed: {1}");
  return {};
}

cv::Result<std::optional<std::string>> lyrics_get(AppState& state, TrackIdArgs args) {
  auto conn = state.library.lock();
  auto row = track_of(*conn, args.track_id);
  if (!row) return cv::fail(std::move(row.error()));
  return std::move(row->lyrics);
}

cv::Result<std::uint64_t> mb_apply_album(const AppHandle& app, AppState& state, MbApplyArgs args) {
  std::vector<fs::path> written;
  for (const MbTrackChange& change : args.changes) {
    std::optional<db::Track> row;
    {
      auto conn = state.library.lock();
      auto found = db::track_by_id(*conn, change.track_id);
      if (!found) return cv::fail(std::move(found.error()));
      row = std::move(*found);
    }
    // An unknown id is skipped, not an error as in the other commands: three changes with one
    // track deleted write two files and answer 2.
    if (!row) continue;
    lib::TagWriteFields fields;
    fields.title = change.suggested_title;
    fields.artist = change.suggested_artist;
    if (auto st = lib::write_tags(row->path, fields); !st)
      return cv::fail(fmt::format("writing tags on {}: {}", row->path, st.error().chain()));
    written.emplace_back(row->path);
  }
  // Counted before the move below, which may leave the vector empty.
  const std::uint64_t count = written.size();
  if (!written.empty())
    start_reimport(app, std::move(written), "rescan after auto-tag failed for {0}: {1}");
  return count;
}

}  // namespace corvane
