#pragma once
// Artwork thumbnails, the database backup and the M3U and iTunes imports.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "commands/arg_record.hpp"
#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "library/library_args.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

struct AppState;

// Whether read_art may serve this path: inside the artwork cache, or some track's or album's
// art_path (state may be null before set-up, then only the cache counts).
bool art_path_allowed(const std::string& path, const std::filesystem::path& art_dir,
                      AppState* state);

// clang-format off
#define CV_BACKUP_ARGS(X) X(dest, std::string, "dest")
// clang-format on
CV_COMMAND_ARGS(BackupArgs, CV_BACKUP_ARGS)

// The thumbnail's data URL; none for a path that is no artwork the library knows.
cv::Result<std::optional<std::string>> read_art(const AppHandle& app, PathArgs args);
// The file written.
cv::Result<std::string> backup_database(BackupArgs args);
// The playlist made, the entries added to it and those passed over.
cv::Result<std::tuple<std::int64_t, std::uint64_t, std::uint64_t>> import_playlist_m3u(
    AppState& state, PathArgs args);
// The tracks imported, the playlists made with at least one of them, the tracks passed over.
cv::Result<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> import_itunes_xml(
    AppState& state, PathArgs args);

}  // namespace corvane
