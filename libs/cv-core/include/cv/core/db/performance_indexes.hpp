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

// Whether a large batch of stores keeps this one rather than making it again after: a new
// row lands at its end (by id, by the time it was added, not yet played) or outside it (a
// scan never rates, loves or marks a track moved), which costs the batch less than a pass
// over the whole table once it is done.
bool kept_through_batches(std::string_view name);

}  // namespace cv::core::db
