#pragma once
// Where the daemon may put downloads. Throwing a download away or moving it acts on every
// track inside the download folder, so that folder must never take in library files: it may
// lie inside a music folder (automatic organising needs that) but may not be or hold one,
// nor be the root or hold a home folder. The incomplete folder holds unfinished transfers,
// which must never be taken for finished ones: it lies outside the music folders and the
// download folder and holds none of them.

#include <filesystem>
#include <vector>

#include "cv/base/error.hpp"

namespace corvane::organize {

// The download folder alone; the failure is a text for the user.
cv::Status check_download_folder(const std::filesystem::path& download,
                                 const std::vector<std::filesystem::path>& music_folders);

// Both folders, the download folder first. Each must be absolute (the daemon needs that).
cv::Status check_download_dirs(const std::filesystem::path& download,
                               const std::filesystem::path& incomplete,
                               const std::vector<std::filesystem::path>& music_folders);

}  // namespace corvane::organize
