#pragma once
// The library health report: nine fixed checks over tracks, at most 500 findings each.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;

struct LibraryIssue {
  std::string kind;
  std::string label;
  std::int64_t track_id = 0;
  std::string title;
  std::optional<std::string> artist;
  std::string detail;

  bool operator==(const LibraryIssue&) const = default;
};

// Grouped by check in a fixed order; the first failing check answers SQLite's own error.
Result<std::vector<LibraryIssue>> library_health(LibraryConnection& conn);

}  // namespace cv::core::db
