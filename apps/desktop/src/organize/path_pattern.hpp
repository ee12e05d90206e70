#pragma once
// Path patterns such as "%albumartist%/%album%/%track% - %title%" and the one-file move
// shared by the organiser and the downloads inbox.

#include <filesystem>
#include <string>
#include <string_view>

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

// Renames, or copies (contents and permission bits) and removes when the rename fails.
cv::Status move_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvane::organize
