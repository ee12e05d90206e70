#pragma once
// Replacing a file's whole content so that a crash never leaves it half written.

#include <sys/types.h>
#include <filesystem>
#include <string_view>

#include "cv/base/error.hpp"

namespace cv::core::config {

// Writes the text to a temporary file in the target's folder with the given permission
// bits, flushes it to disk and renames it over the target (through a symbolic link to the
// file it points at). Fails with the system's message; the target is then untouched.
Status replace_file(const std::filesystem::path& target, std::string_view text, mode_t mode);

}  // namespace cv::core::config
