#pragma once
// The scan's last job: the rows of files below the folders that are gone.

#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>

#include "cv/base/error.hpp"
#include "cv/core/library/import.hpp"
#include "cv/core/library/scanner.hpp"
#include "scan_plan.hpp"

namespace cv::core::library::scan {

// The library's rows as the scan knows them while no one else has written: the rows found as
// it started, and the files it listed and looked at (every row it stored is one of those).
struct KnownRows {
  const std::unordered_map<std::string, ScanMemo::Known>& at_start;
  std::span<const Item> items;
};

// Removes the rows of files really gone, marks the others it cannot see unavailable; the
// removed rows count in the summary. With `known`, only the rows of files the scan did not
// just find are looked at, not every row again.
Status clean_up(const WithLibrary& with_library, std::span<const std::filesystem::path> folders,
                ScanSummary& summary, const KnownRows* known = nullptr);

}  // namespace cv::core::library::scan
