#pragma once
// Indexes the library's read queries need at 100,000 tracks. They live outside the migration
// history: a library gets them, or loses them, without a new schema version.

#include <span>
#include <string_view>

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;

// Makes the missing ones, and refreshes the planner's statistics when an index was just made
// or the track count has grown well past the one the statistics were taken at.
Status ensure_performance_indexes(LibraryConnection& conn);

// Their names, for a check that the answers do not depend on them.
std::span<const std::string_view> performance_index_names();

}  // namespace cv::core::db
