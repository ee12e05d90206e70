#pragma once
// The scan's counting: files go to the library in store steps, each cut into progress steps
// of kProgressEvery files whose outcomes count once their transaction is committed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/library/scanner.hpp"
#include "scan_writer.hpp"

namespace cv::core::library::scan {

// Files to the step that stores them: the first ones of a scan one progress step at a
// time, a large batch in longer transactions. Multiples of the progress step.
inline constexpr std::size_t kProgressEvery = 25;
inline constexpr std::size_t kBulkStep = 500;
inline constexpr std::size_t kLargeStep = 100;
// How far the readers of a bulk batch go ahead of its writer, which takes in more steps'
// files while they are read in time.
inline constexpr std::size_t kBulkReadAhead = 8 * kBulkStep;

// The outcomes of the files in the open batch: they count once it is committed.
struct BatchCounts {
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t unchanged = 0;

  std::uint64_t files() const { return added + updated + unchanged; }
  void add_to(ScanSummary& s) const {
    s.added += added;
    s.updated += updated;
    s.unchanged += unchanged;
  }
};

// The files of one progress step: counted once their transaction is committed.
struct Step {
  BatchCounts pending;
  std::uint64_t errors = 0;
};

// The progress steps of the store step of items [begin, end).
class StepCounts {
 public:
  StepCounts(std::span<const std::filesystem::path> files, std::size_t begin, std::size_t end);

  // The store step goes on to item `end`, in the same transaction.
  void extend(std::size_t end);

  Step& of(std::size_t i) { return steps_[(i - begin_) / kProgressEvery]; }
  // A file that failed before the library: logged with its path.
  void failed(std::size_t i, std::string_view error);
  // The outcomes the writer decided.
  void account(std::vector<Writer::Done> done);
  // The step's transaction was rolled back: its files and the rows still waiting (`waiting`)
  // failed.
  void lost(std::span<const std::size_t> waiting, const Error& why);
  // Adds each progress step to the summary and then tells how many files are processed.
  void report(ScanSummary& s, const std::function<void(std::uint64_t processed)>& progress);

 private:
  std::span<const std::filesystem::path> files_;
  std::size_t begin_;
  std::size_t end_;
  std::vector<Step> steps_;
};

}  // namespace cv::core::library::scan
