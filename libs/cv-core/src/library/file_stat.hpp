#pragma once
// A file's metadata as import and clean-up read it.

#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "cv/base/error.hpp"

namespace cv::core::library {

struct FileStat {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // whole seconds; 0 before the epoch
  std::uint64_t device = 0;
  bool is_regular = false;
};

FileStat file_stat_of(const struct stat& st);
FileStat file_stat_of(const struct statx& st);

// Follows links. Failure: "stat {path}" above the system's text.
Result<FileStat> stat_file(const std::filesystem::path& path);

// The same, without the error text: the errno of a failure, or 0.
int stat_errno(const std::filesystem::path& path, FileStat* out = nullptr);

}  // namespace cv::core::library
