// The library scan on a generated library of 2,000 files of mixed formats: a cold scan
// (empty library, every file read and stored) on 1 to 8 reading threads, beside TagLib alone
// reading the same files on one thread; a warm re-scan (every file Unchanged); the tags of
// the FLAC files alone, by TagLib and by the scan's reader; and the warm re-scan of 100,000
// files (hard links to the same six files, their rows stored beforehand as a scan would have
// left them), with the longest time it held the library in one step; and the cold scan with
// every core under a descriptor limit of 256 and of 40: the files it did not add (goal: none)
// and its time beside the same scan without a limit.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cv/base/process.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/scanner.hpp"
#include "first_scan.hpp"

namespace {

namespace fs = std::filesystem;
using cv::core::library::run_scan;
using cv::core::library::ScanOptions;
using cv::core::library::ScanProgress;

constexpr int kFiles = 2'000;
constexpr int kLargeFiles = 100'000;

struct Template {
  const char* ext;
  std::vector<std::string> codec;
  bool cover;
};

// One encoded file per format, copied under many names: generation stays cheap.
const Template kTemplates[] = {
    {"flac", {"-c:a", "flac"}, true},
    {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3"}, true},
    {"m4a", {"-c:a", "aac", "-b:a", "128k"}, true},
    {"ogg", {"-c:a", "libvorbis", "-q:a", "3"}, false},
    {"opus", {"-c:a", "libopus", "-b:a", "64k"}, false},
    {"wav", {"-c:a", "pcm_s16le"}, false},
};

struct Library {
  fs::path dir;
  std::vector<fs::path> folders;

  std::vector<fs::path> made;

  Library() {
    std::string tmpl = (fs::temp_directory_path() / "cv-bench-scan-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    const fs::path templates = dir / "templates";
    fs::create_directories(templates);
    for (const auto& t : kTemplates) {
      const fs::path out = templates / (std::string("t.") + t.ext);
      std::vector<std::string> args = {
          "ffmpeg", "-hide_banner", "-loglevel",
          "error",  "-y",           "-f",
          "lavfi",  "-i",           "sine=frequency=440:sample_rate=44100:duration=3"};
      if (t.cover) args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=0x3366cc:s=64x64:d=1"});
      args.insert(args.end(), {"-map", "0:a"});
      if (t.cover)
        args.insert(args.end(), {"-map", "1:v", "-frames:v", "1", "-c:v", "mjpeg",
                                 "-disposition:v:0", "attached_pic"});
      args.insert(args.end(), t.codec.begin(), t.codec.end());
      for (const char* kv : {"title=Bench Tone", "artist=Bench Artist", "album=Bench Album",
                             "date=2001", "track=3", "REPLAYGAIN_TRACK_GAIN=-6.5 dB"})
        args.insert(args.end(), {"-metadata", kv});
      args.push_back(out.string());
      auto r = cv::proc::run(args);
      if (!r || !r->status.success()) {
        std::fprintf(stderr, "ffmpeg failed for %s\n", t.ext);
        std::abort();
      }
      made.push_back(out);
    }
    // 40 artist folders of 50 files, formats interleaved.
    folders.push_back(dir / "music");
    for (int i = 0; i < kFiles; ++i) {
      const fs::path& src = made[static_cast<std::size_t>(i) % made.size()];
      const fs::path target = dir / "music" / ("artist" + std::to_string(i / 50)) /
                              ("track" + std::to_string(i) + src.extension().string());
      fs::create_directories(target.parent_path());
      fs::copy_file(src, target);
    }
  }
  ~Library() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  cv::core::db::LibraryConnection fresh_db() {
    auto c = cv::bench::empty_library(dir);
    if (!c) std::abort();
    return std::move(*c);
  }
};

Library& library() {
  static Library lib;
  return lib;
}

void scan_once(benchmark::State& state, cv::core::db::LibraryConnection& conn,
               std::uint64_t want_unchanged, ScanOptions options = {}) {
  auto s = run_scan(
      conn, library().folders, library().dir / "artwork", [](const ScanProgress&) {}, options);
  if (!s || s->total != kFiles || s->errors != 0 || s->unchanged != want_unchanged)
    state.SkipWithError("scan failed");
}

// 100,000 links in 2,000 folders, and their rows; made on first use only.
struct LargeLibrary {
  std::vector<fs::path> folders;
  fs::path db_path;

  LargeLibrary() {
    Library& small = library();
    const fs::path root = small.dir / "large";
    folders.push_back(root);
    db_path = small.dir / "large.db";
    auto conn = cv::core::db::open_database(db_path);
    if (!conn) std::abort();
    auto tx = cv::core::db::Transaction::begin(*conn);
    for (int i = 0; i < kLargeFiles; ++i) {
      const fs::path& src = small.made[static_cast<std::size_t>(i) % small.made.size()];
      const fs::path target = root / ("artist" + std::to_string(i / 50)) /
                              ("track" + std::to_string(i) + src.extension().string());
      if (i % 50 == 0) fs::create_directories(target.parent_path());
      fs::create_hard_link(src, target);
      struct stat st {};
      if (::stat(target.c_str(), &st) != 0) std::abort();
      cv::core::db::NewTrack t;
      t.path = target.string();
      t.title = "Bench Tone " + std::to_string(i);
      t.duration_ms = 3000;
      t.format = "FLAC";
      t.file_size = st.st_size;
      t.mtime = st.st_mtime;
      t.device_id = std::to_string(st.st_dev);
      if (!cv::core::db::upsert_track(*conn, t)) std::abort();
    }
    if (!tx || !tx->commit()) std::abort();
  }
};

void BM_WarmRescanLarge(benchmark::State& state) {
  static LargeLibrary large;
  auto conn = cv::core::db::open_database(large.db_path);
  if (!conn) std::abort();
  using Clock = std::chrono::steady_clock;
  Clock::duration longest{};
  // As the program lends the connection: one step at a time.
  auto with_library = [&](const cv::core::library::LibraryStep& step) {
    const auto start = Clock::now();
    step(*conn);
    longest = std::max(longest, Clock::now() - start);
  };
  for (auto _ : state) {
    auto s = run_scan(with_library, large.folders, library().dir / "artwork",
                      [](const ScanProgress&) {});
    if (!s || s->total != kLargeFiles || s->unchanged != kLargeFiles)
      state.SkipWithError("scan failed");
  }
  state.SetItemsProcessed(state.iterations() * kLargeFiles);
  state.counters["longest_step_ms"] = std::chrono::duration<double, std::milli>(longest).count();
}

void taglib_read(benchmark::State& state, const fs::path& file);
std::vector<fs::path> library_files(const char* ext = nullptr);

// The reading threads as the argument. Each iteration also times TagLib alone reading every
// file on this thread, so that its rate is taken under the same load as the scan's; the goal
// is a scan on one reading thread at least half as fast.
void BM_ColdScan(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto ms_since = [](Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  const auto files = library_files();
  std::vector<double> taglib_ms, scan_ms;
  for (auto _ : state) {
    state.PauseTiming();
    auto start = Clock::now();
    for (const auto& f : files) taglib_read(state, f);
    taglib_ms.push_back(ms_since(start));
    auto conn = library().fresh_db();
    state.ResumeTiming();
    start = Clock::now();
    scan_once(state, conn, 0, {.threads = static_cast<unsigned>(state.range(0))});
    scan_ms.push_back(ms_since(start));
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double of_taglib = median(taglib_ms) / median(scan_ms);
  state.counters["taglib_ms"] = median(taglib_ms);
  state.counters["of_taglib"] = of_taglib;
  if (state.range(0) == 1)
    state.SetLabel(std::string("goal: of_taglib at least 0.5 on one thread") +
                   (of_taglib >= 0.5 ? " (met)" : " (missed)"));
}

// What TagLib alone does with each file, on one thread: the tag and the audio properties.
void taglib_read(benchmark::State& state, const fs::path& file) {
  TagLib::FileRef ref(file.c_str(), true);
  if (ref.isNull() || !ref.tag() || !ref.audioProperties()) {
    state.SkipWithError("TagLib could not read a file");
    return;
  }
  benchmark::DoNotOptimize(ref.tag()->title());
  benchmark::DoNotOptimize(ref.tag()->artist());
  benchmark::DoNotOptimize(ref.tag()->album());
  benchmark::DoNotOptimize(ref.audioProperties()->lengthInMilliseconds());
}

std::vector<fs::path> library_files(const char* ext) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(library().dir / "music"))
    if (e.is_regular_file() && (!ext || e.path().extension() == ext)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

void BM_TagLibReference(benchmark::State& state) {
  const auto files = library_files();
  for (auto _ : state)
    for (const auto& f : files) taglib_read(state, f);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

void BM_FlacTagLib(benchmark::State& state) {
  const auto files = library_files(".flac");
  for (auto _ : state)
    for (const auto& f : files) taglib_read(state, f);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

void BM_FlacTagReader(benchmark::State& state) {
  const auto files = library_files(".flac");
  for (auto _ : state)
    for (const auto& f : files) {
      auto tags = cv::core::library::read_file_tags(f);
      if (!tags) state.SkipWithError("reading tags failed");
      benchmark::DoNotOptimize(tags);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

void BM_WarmRescan(benchmark::State& state) {
  auto conn = library().fresh_db();
  scan_once(state, conn, 0);
  for (auto _ : state) scan_once(state, conn, kFiles);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The cold scan as a user's runs (threads chosen by the scan) under each descriptor limit in
// turn, a round at a time: the files not added, and the wall and CPU time of each round beside
// that round's scan without a limit.
void BM_ColdScanUnderDescriptorLimit(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRounds = 5;
  constexpr rlim_t kLimits[] = {256, 40};
  auto cpu_seconds = [] {
    const cv::bench::CpuTime t = cv::bench::cpu_time();
    return t.user + t.system;
  };
  struct Run {
    std::uint64_t not_added = 0;
    double wall = 0, cpu = 0;
  };
  // 0: no limit.
  auto run = [&](rlim_t limit) {
    auto conn = library().fresh_db();
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    if (limit != 0) {
      rlimit lowered = saved;
      lowered.rlim_cur = limit;
      setrlimit(RLIMIT_NOFILE, &lowered);
    }
    const double cpu = cpu_seconds();
    const auto start = Clock::now();
    auto s =
        run_scan(conn, library().folders, library().dir / "artwork", [](const ScanProgress&) {});
    Run r{kFiles - (s ? s->added : 0), std::chrono::duration<double>(Clock::now() - start).count(),
          cpu_seconds() - cpu};
    setrlimit(RLIMIT_NOFILE, &saved);
    return r;
  };
  std::vector<double> wall_ratio[2], cpu_ratio[2];
  std::uint64_t not_added[2] = {0, 0};
  for (auto _ : state)
    for (int k = 0; k < kRounds; ++k) {
      const Run free = run(0);
      for (int l = 0; l < 2; ++l) {
        const Run limited = run(kLimits[l]);
        not_added[l] = std::max(not_added[l], limited.not_added);
        wall_ratio[l].push_back(limited.wall / free.wall);
        cpu_ratio[l].push_back(limited.cpu / free.cpu);
      }
    }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (int l = 0; l < 2; ++l) {
    const std::string at = std::to_string(kLimits[l]);
    state.counters["not_added_" + at] = static_cast<double>(not_added[l]);
    state.counters["wall_" + at + "_of_free"] = median(wall_ratio[l]);
    state.counters["wall_" + at + "_of_free_lo"] =
        *std::min_element(wall_ratio[l].begin(), wall_ratio[l].end());
    state.counters["wall_" + at + "_of_free_hi"] =
        *std::max_element(wall_ratio[l].begin(), wall_ratio[l].end());
    state.counters["cpu_" + at + "_of_free"] = median(cpu_ratio[l]);
  }
  state.SetLabel(std::string("goal: not_added 0 under 256 and 40 descriptors") +
                 (not_added[0] == 0 && not_added[1] == 0 ? " (met)" : " (missed)"));
}

}  // namespace

// items_per_second is files per second.
BENCHMARK(BM_TagLibReference)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ColdScan)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_FlacTagLib)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FlacTagReader)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WarmRescan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WarmRescanLarge)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ColdScanUnderDescriptorLimit)->Unit(benchmark::kMillisecond)->Iterations(1);
