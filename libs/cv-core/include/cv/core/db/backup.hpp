#pragma once
// A copy of the library database taken with SQLite's online backup while it is in use.

#include <cstdint>
#include <filesystem>
#include <string>

#include "cv/base/error.hpp"

namespace cv::core::db {

struct BackupLimits {
  int pages_per_step = 64;
  // Steps answering busy or locked in a row before the backup gives up instead of waiting
  // for ever (with the 10 ms pauses, half a minute or more).
  std::uint32_t max_busy_steps = 3000;
};

// Copies `library` (opened with open_database) into `dest`. The destination is opened as a
// plain file name, never as an SQLite URI, and must not be the library file itself nor hold
// a NUL. Failures (outermost text; SQLite's reason below it): "backup path contains a NUL
// character", the opener's texts, "opening backup {dest}", "backup destination is the
// library itself", "starting backup", "running backup".
Status backup_library(const std::filesystem::path& library, const std::string& dest,
                      const BackupLimits& limits = {});

}  // namespace cv::core::db
