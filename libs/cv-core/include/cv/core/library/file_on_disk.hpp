#pragma once
// Finding the file a name from another system means: macOS writes names decomposed (NFD),
// most others composed (NFC), and a list or library made on one names files copied to the
// other.

#include <optional>
#include <string>
#include <string_view>

namespace cv::core::library {

// The path as it is spelt on disk of the file (or folder) that the absolute `path` names:
// the path itself when it has metadata (links followed), else the one whose every component
// equals the path's in normalisation form C. None when no such file exists.
std::optional<std::string> file_on_disk(std::string_view path);

}  // namespace cv::core::library
