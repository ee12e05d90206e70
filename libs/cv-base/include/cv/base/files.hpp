#pragma once
// Small file helpers with the system's error texts.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"

namespace cv::files {

// "Is a directory (os error 21)": the system's description and the error number.
std::string os_error_text(int code);

// The whole file; a failure carries os_error_text of the failing call.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Replaces a file's whole content so that a crash never leaves it half written: writes the
// text to a temporary file in the target's folder, created with the given permission bits
// from its first byte, flushes it to disk and renames it over the target (through a symbolic
// link to the file it points at). Fails with the system's message; the target is then
// untouched.
Status replace_file(const std::filesystem::path& target, std::string_view text, mode_t mode);

}  // namespace cv::files
