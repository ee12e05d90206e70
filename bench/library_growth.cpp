// How each library view command grows with the library: the same calls through the router
// (JSON reply included) on libraries of 100,000 and 500,000 tracks written by
// corvane-make-library, with 0 %, 10 % and 50 % of their tracks loved and rated, and the
// ratio of their medians beside the goal (linear growth is 5x; the goal allows 6.5x), with the
// quartiles of the rounds' ratios and the machine's load. The ratio is of the process's CPU
// time, which other work on the machine does not stretch as it does the wall time (whose ratio
// is shown beside it). The generated libraries are kept in the
// build folder between runs (bench_libraries.hpp); each run works on a copy.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_libraries.hpp"
#include "library_view_calls.hpp"
#include "rounds.hpp"
#include "router_call.hpp"

namespace {

using cv::bench::AppLibrary;
using cv::bench::LibraryKind;
using cv::bench::note_load;
using cv::bench::note_spread;
using cv::bench::quantile;

constexpr int kSmall = 100'000;
constexpr int kLarge = 500'000;
constexpr int kShares[] = {0, 10, 50};
constexpr double kGoal = 6.5;

struct Library {
  int tracks = 0;
  AppLibrary opened;

  explicit Library(const LibraryKind& kind)
      : tracks(kind.tracks), opened(cv::bench::cached_library(kind), "growth.db") {}
};

// The two libraries of one share; those of the share before are closed first.
Library& library(int tracks, int share) {
  static std::map<int, std::unique_ptr<Library>> libs;
  static int open_share = -1;
  if (share != open_share) {
    libs.clear();
    open_share = share;
  }
  auto& lib = libs[tracks];
  if (!lib) lib = std::make_unique<Library>(LibraryKind{tracks, share});
  return *lib;
}

size_t call(Library& lib, const std::string& name, const std::string& args) {
  std::string why;
  auto bytes = cv::bench::router_call(lib.opened.app, name, args, why);
  if (!bytes) cv::bench::die_bench(why);
  return *bytes;
}

struct Clocks {
  timespec cpu{};
  std::chrono::steady_clock::time_point wall;

  static Clocks now() {
    Clocks c;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c.cpu);
    c.wall = std::chrono::steady_clock::now();
    return c;
  }
};

// CPU and wall milliseconds since `t0`.
std::pair<double, double> ms_since(const Clocks& t0) {
  const Clocks t1 = Clocks::now();
  const double cpu = static_cast<double>(t1.cpu.tv_sec - t0.cpu.tv_sec) * 1e3 +
                     static_cast<double>(t1.cpu.tv_nsec - t0.cpu.tv_nsec) / 1e6;
  return {cpu, std::chrono::duration<double, std::milli>(t1.wall - t0.wall).count()};
}

// Both sizes run call by call in turn, so load hits both alike; one call each first warms
// the caches as a window that has shown the view before has them.
void grow(benchmark::State& state, int share, const std::string& name,
          std::string (*args)(int tracks), int runs) {
  Library& small = library(kSmall, share);
  Library& large = library(kLarge, share);
  const std::string small_args = args(kSmall);
  const std::string large_args = args(kLarge);
  double s_cpu = 0;
  double l_cpu = 0;
  double s_wall = 0;
  double l_wall = 0;
  size_t s_bytes = 0;
  size_t l_bytes = 0;
  for (auto _ : state) {
    call(small, name, small_args);
    call(large, name, large_args);
    std::vector<double> sc, lc, sw, lw, growths;
    for (int i = 0; i < runs; ++i) {
      auto t0 = Clocks::now();
      s_bytes = call(small, name, small_args);
      auto [cpu, wall] = ms_since(t0);
      sc.push_back(cpu);
      sw.push_back(wall);
      t0 = Clocks::now();
      l_bytes = call(large, name, large_args);
      std::tie(cpu, wall) = ms_since(t0);
      lc.push_back(cpu);
      lw.push_back(wall);
      growths.push_back(lc.back() / sc.back());
    }
    s_cpu = quantile(sc, 0.5);
    l_cpu = quantile(lc, 0.5);
    s_wall = quantile(sw, 0.5);
    l_wall = quantile(lw, 0.5);
    note_spread(state, "growth", growths);
  }
  const double growth = l_cpu / s_cpu;
  state.counters["cpu_ms_100k"] = s_cpu;
  state.counters["cpu_ms_500k"] = l_cpu;
  state.counters["growth"] = growth;
  state.counters["wall_growth"] = l_wall / s_wall;
  state.counters["reply_kB_100k"] = static_cast<double>(s_bytes) / 1024.0;
  state.counters["reply_kB_500k"] = static_cast<double>(l_bytes) / 1024.0;
  note_load(state);
  state.SetLabel(std::string("goal: growth under 6.5x") +
                 (growth <= kGoal ? " (met)" : " (missed)"));
}

// Share by share, so that only one share's two libraries are open at a time.
const int kRegistered = [] {
  for (const int share : kShares)
    for (const cv::bench::ViewCall& v : cv::bench::kViewCalls)
      benchmark::RegisterBenchmark(
          (std::string("BM_") + v.id + "/share:" + std::to_string(share)).c_str(),
          [share, v](benchmark::State& s) {
            grow(s, share, v.command, v.args, v.whole_list ? 3 : 7);
          })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  return 0;
}();

}  // namespace
