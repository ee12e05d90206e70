/*
 * Runs scans on a test library and keeps what they report for checking. A test puts files under
 * music(), then calls scan, or scan_ok when the scan itself must succeed; both hand run_scan the
 * fixture's database. A LogLines has to exist before the scan whose lines it counts, as it catches
 * them through the log's sink.
 */
#pragma once
// The scan tests' fixture: a library in a temporary folder scanned with progress kept, the
// log lines written meanwhile, and the summaries and progress printed readably.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core-db/db_fixture.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/base/process.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/import.hpp"
#include "cv/core/library/scanner.hpp"
#include "cv/ffmpeg/media_probe.hpp"
#include "library_fixtures.hpp"
#include "wire/scan_json.hpp"

namespace cv::core::library {

// Readable failures.
inline void PrintTo(const ScanSummary& s, std::ostream* os) {
  *os << fmt::format("{{added {}, updated {}, unchanged {}, removed {}, errors {}, total {}}}",
                     s.added, s.updated, s.unchanged, s.removed, s.errors, s.total);
}
// A total not yet set prints as null, so it can't be mistaken for 0.
inline void PrintTo(const ScanProgress& p, std::ostream* os) {
  *os << fmt::format("{{{} {} of {}, added {}, updated {}, errors {}}}", phase_name(p.phase),
                     p.processed, p.total ? std::to_string(*p.total) : "null", p.added, p.updated,
                     p.errors);
}

// The log lines written while it lives.
class LogLines {
 public:
  // The lambda captures nothing, so the sink gets this object as its void* and the object must
  // stay where it is.
  LogLines() {
    log::set_sink([](std::string_view line,
                     void* self) { static_cast<LogLines*>(self)->lines_.emplace_back(line); },
                  this);
  }
  // Clears the sink instead of putting back an earlier one, so two of these must not overlap.
  ~LogLines() { log::set_sink(nullptr, nullptr); }
  // Lines of that level ("WARN", "ERROR") holding the text.
  std::size_t count(std::string_view level, std::string_view text) const {
    // The level must stand between spaces, and a line holding the text twice counts once.
    std::size_t n = 0;
    for (const auto& l : lines_)
      if (l.find(std::string(" ") + std::string(level) + " ") != std::string::npos &&
          l.find(text) != std::string::npos)
        ++n;
    return n;
  }

 private:
  std::vector<std::string> lines_;
};

class ScanTest : public cv::test::LibraryTest {
 protected:
  void SetUp() override {
    // The skip returns from here, so the base's SetUp doesn't run either.
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
    LibraryTest::SetUp();
  }
  Result<ScanSummary> scan(std::vector<std::filesystem::path> folders,
                           const ScanOptions& options = {}) {
    // Keeps only the latest scan's reports when a test scans twice.
    progress.clear();
    return run_scan(
        db(), folders, dir / "artwork", [&](const ScanProgress& p) { progress.push_back(p); },
        options);
  }
  ScanSummary scan_ok(std::vector<std::filesystem::path> folders) {
    auto r = scan(std::move(folders));
    EXPECT_TRUE(r) << r.error().chain();
    // A failed scan yields an all-zero summary, so the caller goes on without reading a missing
    // value.
    return r.value_or(ScanSummary{});
  }
  std::filesystem::path music() { return dir / "music"; }
  std::vector<ScanProgress> progress;
};

}  // namespace cv::core::library
