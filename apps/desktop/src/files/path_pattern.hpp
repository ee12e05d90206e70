#pragma once
// Path patterns such as "%albumartist%/%album%/%track% - %title%" and the one-file move
// shared by the organiser and the downloads inbox.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "cv/base/error.hpp"
#include "cv/core/db/tracks.hpp"

namespace corvane::organize {

inline constexpr std::string_view kOutsideMusicFolders = "outside the configured music folders";

// One value made safe as a single path component. Never fails.
std::string sanitize_path_component(std::string_view value);

// The relative path (with the file's extension) the pattern gives for one track. Never fails.
std::string expand_path_pattern(const cv::core::db::Track& track, std::string_view pattern);

// The first music folder (in order) whose components lead the path; empty when none does.
std::filesystem::path containing_music_folder(const std::filesystem::path& path,
                                              const std::vector<std::filesystem::path>& folders);

// Whether the path, normalised, lies strictly below the folder by whole components (the
// folder itself is not inside it).
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The target for a track inside its music folder: the folder joined with the expanded
// pattern, normalised. Fails with "outside the configured music folders" when the track lies
// in no music folder or the pattern would lead out of the folder (".." in the pattern).
cv::Result<std::filesystem::path> pattern_target(
    const cv::core::db::Track& track, std::string_view pattern,
    const std::vector<std::filesystem::path>& music_folders);

// Renames, never replacing a file at the target. When the rename fails (another file system)
// the contents and permission bits are copied to `temp` (a fresh name in the target's folder
// when empty), flushed, renamed into place and the source removed: the target never exists
// half written, and a failed copy leaves nothing behind.
cv::Status move_file(const std::filesystem::path& from, const std::filesystem::path& to,
                     const std::filesystem::path& temp = {});

// Whether the source and the target's folder lie on two file systems (false when either
// cannot be looked at: move_file then tells what fails).
bool crosses_file_systems(const std::filesystem::path& from, const std::filesystem::path& to);

// The two halves of move_file's copy, for a caller that takes a lock around the quick second
// one: the source copied whole to `temp` and flushed; then the copy renamed into place and
// the source removed. Failures are move_file's texts with `rename_error` as the reason the
// rename could not do it; a failed half leaves no copy behind.
cv::Status stage_copy(
    const std::filesystem::path& from, const std::filesystem::path& to,
    const std::filesystem::path& temp,
    std::error_code rename_error = std::make_error_code(std::errc::cross_device_link));
cv::Status place_copy(
    const std::filesystem::path& from, const std::filesystem::path& to,
    const std::filesystem::path& temp,
    std::error_code rename_error = std::make_error_code(std::errc::cross_device_link));

}  // namespace corvane::organize
