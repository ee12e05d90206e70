#pragma once
// The scan's last job: the rows of files below the folders that are gone.

#include <filesystem>
#include <span>

#include "cv/base/error.hpp"
#include "cv/core/library/scanner.hpp"

namespace cv::core::library::scan {

// Removes the rows of files really gone, marks the others it cannot see unavailable; the
// removed rows count in the summary.
Status clean_up(const WithLibrary& with_library, std::span<const std::filesystem::path> folders,
                ScanSummary& summary);

}  // namespace cv::core::library::scan
