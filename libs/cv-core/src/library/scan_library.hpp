#pragma once
// The library as the scan meets it: read once as the scan starts, watched for other writers
// between the scan's steps, its indexes set aside for a large batch.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/performance_indexes.hpp"
#include "cv/core/db/scan_writes.hpp"
#include "cv/core/library/import.hpp"
#include "cv/core/library/scanner.hpp"

namespace cv::core::library::scan {

// Rows read in one step, for the memo and the clean-up.
inline constexpr std::int64_t kRowsPerStep = 5000;

// Whether anyone else wrote to the library between the scan's steps: each step begins and
// ends with a look. Once someone has, the names known are forgotten (they may be gone) and
// the rows are read again before each store.
class WriteWatch {
 public:
  explicit WriteWatch(ScanMemo& live) : live_(live) {}
  void begin(db::LibraryConnection& conn);
  void end(db::LibraryConnection& conn);
  bool foreign() const { return foreign_; }

 private:
  ScanMemo& live_;
  std::optional<db::WriteMark> mark_;
  bool foreign_ = false;
};

// Runs a step between two looks of the watch.
void watched(const WithLibrary& with_library, WriteWatch& watch, const LibraryStep& step);

// The library as the scan starts: the stored files, the names and the performance
// indexes present, read a slice per step.
struct Loaded {
  std::unordered_map<std::string, ScanMemo::Known> files;
  ScanMemo live;
  std::vector<db::IndexDefinition> indexes;
};

Status load_library(const WithLibrary& with_library, WriteWatch& watch, Loaded& out);

// A large batch stores its rows without the performance indexes; they come back after it,
// one per step. A crash in between leaves them to the next open or scan.
class IndexesAside {
 public:
  IndexesAside(const WithLibrary& with_library, WriteWatch& watch)
      : with_library_(with_library), watch_(watch) {}
  void drop(std::vector<db::IndexDefinition> present);
  // Several per step, in one transaction, while the table is small: one commit for all. The
  // batch's rows are copied into the database first, the indexes after them.
  void restore(std::size_t rows);
  void ensure();

 private:
  void checkpoint();

  const WithLibrary& with_library_;
  WriteWatch& watch_;
  std::vector<db::IndexDefinition> dropped_;
};

}  // namespace cv::core::library::scan
