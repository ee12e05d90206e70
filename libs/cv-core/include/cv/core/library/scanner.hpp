#pragma once
// The scan routine: walk the folders, import every audio file, clean up the rows of
// files that are gone. Progress goes to a callback; the thread around it is the caller's.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::json {
class Writer;
}

namespace cv::core::db {
class LibraryConnection;
}

namespace cv::core::library {

inline constexpr std::string_view kScannerLogTarget = "cv_core::library::scanner";

enum class ScanPhase { Collecting, Scanning, Cleanup, Done };

struct ScanProgress {
  ScanPhase phase = ScanPhase::Collecting;
  std::uint64_t processed = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t errors = 0;

  bool operator==(const ScanProgress&) const = default;
};

struct ScanSummary {
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t removed = 0;
  std::uint64_t errors = 0;
  std::uint64_t total = 0;

  bool operator==(const ScanSummary&) const = default;
};

std::string_view phase_name(ScanPhase phase);
void write_scan_progress_json(json::Writer& w, const ScanProgress& p);
void write_scan_summary_json(json::Writer& w, const ScanSummary& s);

// Every regular audio file below the folders, in walk order; links inside the trees are
// not followed (a folder that is itself a link is), unreadable entries are skipped.
std::vector<std::filesystem::path> collect_audio_files(
    std::span<const std::filesystem::path> folders);

// Whether the path lies in the folder or below it, compared component by component.
bool path_is_under(const std::filesystem::path& path, const std::filesystem::path& folder);

// Runs the whole scan on a connection the caller has locked, sending the phases
// collecting, scanning (every 25 files and the last), cleanup and, on success, done.
// A failure of the clean-up ends the scan with that error.
Result<ScanSummary> run_scan(db::LibraryConnection& conn,
                             std::span<const std::filesystem::path> folders,
                             const std::filesystem::path& art_dir,
                             const std::function<void(const ScanProgress&)>& on_progress);

}  // namespace cv::core::library
