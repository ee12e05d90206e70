#pragma once
// Small file helpers with the system's error texts.

#include <filesystem>
#include <string>

#include "cv/base/error.hpp"

namespace cv::files {

// "Is a directory (os error 21)": the system's description and the error number.
std::string os_error_text(int code);

// The whole file; a failure carries os_error_text of the failing call.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace cv::files
