#pragma once
// What the scan benchmarks share: the programs that make their files, a library emptied for
// a first scan, the process's CPU time, and that scan timed on one core or on every core.

#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "cv/base/process.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/library/scanner.hpp"

namespace cv::bench {

// A count from the environment; `fallback` where it is unset or not a positive number.
inline int env_count(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// Runs the program (ffmpeg) that makes a benchmark's files; without them nothing can run.
inline void run_or_abort(const std::vector<std::string>& args) {
  auto r = cv::proc::run(args);
  if (!r || !r->status.success()) {
    std::fprintf(stderr, "%s failed\n", args.front().c_str());
    std::abort();
  }
}

// Runs `body` on core 0 alone, then puts the thread back on its cores.
template <class F>
void on_core_zero(F&& body) {
  cpu_set_t before;
  sched_getaffinity(0, sizeof before, &before);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof one, &one);
  body();
  sched_setaffinity(0, sizeof before, &before);
}

// The process's user and system CPU seconds so far, its ended threads included.
struct CpuTime {
  double user = 0;
  double system = 0;
};

inline CpuTime cpu_time() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {seconds(r.ru_utime), seconds(r.ru_stime)};
}

// The library kept in `dir` (library.db and the artwork folder) gone, and a new one opened.
inline Result<cv::core::db::LibraryConnection> empty_library(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const char* f : {"library.db", "library.db-wal", "library.db-shm"})
    std::filesystem::remove(dir / f, ec);
  std::filesystem::remove_all(dir / "artwork", ec);
  return cv::core::db::open_database(dir / "library.db");
}

// One first scan: the CPU seconds per file it took, user and system, and its wall seconds.
struct FirstScan {
  double user = 0;
  double system = 0;
  double wall = 0;
  double cpu() const { return user + system; }
};

// The first scan of `folders` into the emptied library of `dir`: on one thread pinned to
// core 0, or as a user's scan runs (a reading thread per core). None unless it added `files`
// and failed none.
inline std::optional<FirstScan> first_scan(const std::filesystem::path& dir,
                                           std::span<const std::filesystem::path> folders,
                                           std::uint64_t files, bool one_core) {
  auto conn = empty_library(dir);
  if (!conn) return std::nullopt;
  CpuTime before, after;
  std::chrono::duration<double> wall{};
  bool ok = false;
  auto scan = [&] {
    before = cpu_time();
    const auto began = std::chrono::steady_clock::now();
    auto s = cv::core::library::run_scan(*conn, folders, dir / "artwork",
                                         [](const cv::core::library::ScanProgress&) {},
                                         {.threads = one_core ? 1u : 0u});
    wall = std::chrono::steady_clock::now() - began;
    after = cpu_time();
    ok = s && s->added == files && s->errors == 0;
  };
  if (one_core)
    on_core_zero(scan);
  else
    scan();
  if (!ok) return std::nullopt;
  const auto n = static_cast<double>(files);
  return FirstScan{(after.user - before.user) / n, (after.system - before.system) / n,
                   wall.count()};
}

}  // namespace cv::bench
