// The cold scan of a FLAC library, in CPU per file (user and system time), beside MPD's first
// database update of the same files. Both are pinned to one core (core 0), so neither spreads
// its work over others. The files: one encoding by ffmpeg with tags, with or without a cover,
// copied and retagged so that each has its own title, ten tracks to an album and ten albums
// to an artist. Each lasts four minutes, as a track does (silence, so the files stay small):
// in a file of seconds an ID3v1 tag's bytes move the rounded bit rate, so the reader looks
// for one behind every file, which it almost never does in a real library.
// Where `mpd` is not installed only this scan's figures are printed.
// Goal: of_mpd at most 1.0.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cv/base/process.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/library/scanner.hpp"
#include "mpd_server.hpp"

namespace {

namespace fs = std::filesystem;
using cv::fail;
using cv::Result;

constexpr int kFiles = 5'000;
constexpr int kRuns = 5;

struct FlacLibrary {
  fs::path dir;
  fs::path music;  // the files, under artist and album folders

  explicit FlacLibrary(bool cover) {
    std::string tmpl = (fs::temp_directory_path() / "cv-bench-flac-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    music = dir / "flac";
    const fs::path made = dir / "template.flac";
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel",
                                     "error",  "-y",           "-f",
                                     "lavfi",  "-i",           "anullsrc=r=44100:cl=stereo:d=240"};
    if (cover)
      args.insert(args.end(),
                  {"-f", "lavfi", "-i", "color=c=0x3366cc:s=64x64:d=1", "-map", "0:a", "-map",
                   "1:v", "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v:0", "attached_pic"});
    args.insert(args.end(), {"-c:a", "flac"});
    for (const char* kv :
         {"title=Tone", "artist=Artist", "album=Album", "date=2001", "genre=Ambient", "track=1"})
      args.insert(args.end(), {"-metadata", kv});
    args.push_back(made.string());
    auto r = cv::proc::run(args);
    if (!r || !r->status.success()) {
      std::fprintf(stderr, "ffmpeg failed\n");
      std::abort();
    }
    for (int i = 0; i < kFiles; ++i) {
      const std::string artist = "Bench Artist " + std::to_string(i / 100);
      const std::string album = "Bench Album " + std::to_string(i / 10);
      const fs::path target = music / artist / album / ("track" + std::to_string(i) + ".flac");
      fs::create_directories(target.parent_path());
      fs::copy_file(made, target);
      TagLib::FLAC::File f(target.c_str());
      auto* c = f.xiphComment(true);
      c->addField("TITLE", "Bench Tone number " + std::to_string(i));
      c->addField("ARTIST", artist);
      c->addField("ALBUM", album);
      c->addField("TRACKNUMBER", std::to_string(i % 10 + 1));
      if (!f.save()) std::abort();
    }
  }
  ~FlacLibrary() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

FlacLibrary& flac_library(bool cover) {
  static FlacLibrary with(true), without(false);
  return cover ? with : without;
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

// CPU seconds per file, in user and in system time.
using cv::bench::Cpu;
using cv::bench::Mpd;

// The mean of the runs but the lowest and the highest total: a run disturbed by the machine
// counts for nothing, and MPD's times, which come in clock ticks of 10 ms (a few dozen in a
// run), are not rounded to a whole tick.
Cpu middle_mean(std::vector<Cpu> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Cpu& a, const Cpu& b) { return a.total() < b.total(); });
  Cpu mean;
  for (std::size_t k = 1; k + 1 < runs.size(); ++k) {
    mean.user += runs[k].user / static_cast<double>(runs.size() - 2);
    mean.system += runs[k].system / static_cast<double>(runs.size() - 2);
  }
  return mean;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// This scan: an empty library, one thread reading and storing.
std::optional<Cpu> our_cpu_per_file(FlacLibrary& lib) {
  std::vector<Cpu> runs;
  for (int k = 0; k < kRuns; ++k) {
    std::error_code ec;
    for (const char* f : {"library.db", "library.db-wal", "library.db-shm"})
      fs::remove(lib.dir / f, ec);
    fs::remove_all(lib.dir / "artwork", ec);
    auto conn = cv::core::db::open_database(lib.dir / "library.db");
    if (!conn) return std::nullopt;
    const std::vector<fs::path> folders = {lib.music};
    bool ok = false;
    rusage before{}, after{};
    on_core_zero([&] {
      getrusage(RUSAGE_SELF, &before);
      auto s = cv::core::library::run_scan(*conn, folders, lib.dir / "artwork",
                                           [](const cv::core::library::ScanProgress&) {},
                                           {.threads = 1});
      getrusage(RUSAGE_SELF, &after);
      ok = s && s->added == kFiles && s->errors == 0;
    });
    if (!ok) return std::nullopt;
    runs.push_back({(seconds(after.ru_utime) - seconds(before.ru_utime)) / kFiles,
                    (seconds(after.ru_stime) - seconds(before.ru_stime)) / kFiles});
  }
  return middle_mean(std::move(runs));
}

// MPD's first update of the same files: each run a new MPD on an empty database, the files
// moved into its music folder once it has started, so its start-up is not counted.
Result<Cpu> mpd_cpu_per_file(FlacLibrary& lib) {
  std::vector<Cpu> runs;
  for (int k = 0; k < kRuns; ++k) {
    Mpd mpd(lib.dir / "mpd", {"taskset", "-c", "0"});
    if (!mpd.ready()) return fail("MPD did not start");
    const fs::path moved = mpd.music() / "music" / "flac";
    fs::rename(lib.music, moved);
    auto update = mpd.update(kFiles);
    fs::rename(moved, lib.music);
    if (!update) return fail("MPD's update failed or did not list every file");
    runs.push_back({update->cpu.user / kFiles, update->cpu.system / kFiles});
  }
  return middle_mean(std::move(runs));
}

// The argument: whether the files carry a cover, which this scan caches and MPD does not.
void BM_FlacColdScanCpu(benchmark::State& state) {
  FlacLibrary& lib = flac_library(state.range(0) != 0);
  std::optional<Cpu> ours;
  std::optional<Result<Cpu>> mpd;
  const bool with_mpd = Mpd::installed();
  for (auto _ : state) {
    ours = our_cpu_per_file(lib);
    if (!ours) {
      state.SkipWithError("the scan failed");
      return;
    }
    if (with_mpd && !*(mpd = mpd_cpu_per_file(lib))) {
      state.SkipWithError(mpd->error().chain().c_str());
      return;
    }
  }
  state.counters["cpu_us_per_file"] = ours->total() * 1e6;
  state.counters["user_us"] = ours->user * 1e6;
  state.counters["sys_us"] = ours->system * 1e6;
  if (!mpd) {
    state.SetLabel("mpd not installed: this scan only");
    return;
  }
  const Cpu& theirs = **mpd;
  const double of_mpd = ours->total() / theirs.total();
  state.counters["mpd_cpu_us_per_file"] = theirs.total() * 1e6;
  state.counters["mpd_user_us"] = theirs.user * 1e6;
  state.counters["mpd_sys_us"] = theirs.system * 1e6;
  state.counters["of_mpd"] = of_mpd;
  state.SetLabel(std::string("goal: of_mpd at most 1.0") +
                 (of_mpd <= 1.0 ? " (met)" : " (missed)"));
}

}  // namespace

BENCHMARK(BM_FlacColdScanCpu)
    ->ArgName("covers")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
