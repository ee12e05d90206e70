#pragma once
// The scan routine: walk the folders, import every audio file, clean up the rows of
// files that are gone. Progress goes to a callback; the thread around it is the caller's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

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
  // The folders scanned that could not be found (moved, renamed, deleted or unplugged); the
  // rows below them are kept and marked unavailable, never removed.
  std::vector<std::string> missing_folders{};

  bool operator==(const ScanSummary&) const = default;
};

std::string_view phase_name(ScanPhase phase);

// Every regular audio file below the folders, in walk order; links inside the trees are
// not followed (a folder that is itself a link is), unreadable entries are skipped. With
// `tag_copies`, the hidden copies that tag saves wrote there go into it. Each folder's
// entries are walked on up to `threads` threads; the list is the same.
std::vector<std::filesystem::path> collect_audio_files(
    std::span<const std::filesystem::path> folders,
    std::vector<std::filesystem::path>* tag_copies = nullptr, unsigned threads = 1);

// Whether the path lies in the folder or below it, compared component by component.
bool path_is_under(const std::filesystem::path& path, const std::filesystem::path& folder);

// One step of the scan's work on the library, run while the connection is lent.
using LibraryStep = std::function<void(db::LibraryConnection&)>;
// Lends the connection, locked, for one step and takes it back: between steps other work
// gets the library. A step never leaves a transaction open.
using WithLibrary = std::function<void(const LibraryStep&)>;

struct ScanOptions {
  // Threads reading tags; 0 takes one per core. With one, the scan's own thread reads.
  unsigned threads = 0;
  // A batch storing this many files or more (and a quarter of the rows) runs without the
  // performance indexes and makes them again after it: each row then costs a fraction.
  std::uint64_t bulk_from = 1000;
  // Such a batch goes on storing the files read meanwhile in one transaction for up to this
  // long, holding the library; zero commits every step of 500 files on its own.
  std::chrono::milliseconds bulk_hold{100};
};

// Runs the whole scan, sending the phases collecting, scanning (every 25 files and the
// last), cleanup and, on success, done; progress goes out between steps. Rows reported are
// committed rows. A failure of the clean-up ends the scan with that error.
Result<ScanSummary> run_scan(const WithLibrary& with_library,
                             std::span<const std::filesystem::path> folders,
                             const std::filesystem::path& art_dir,
                             const std::function<void(const ScanProgress&)>& on_progress,
                             const ScanOptions& options = {});

// The same on a connection the caller holds for the whole scan.
Result<ScanSummary> run_scan(db::LibraryConnection& conn,
                             std::span<const std::filesystem::path> folders,
                             const std::filesystem::path& art_dir,
                             const std::function<void(const ScanProgress&)>& on_progress,
                             const ScanOptions& options = {});

}  // namespace cv::core::library
