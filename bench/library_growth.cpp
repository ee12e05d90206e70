// How each library view command grows with the library: the same calls through the router
// (JSON reply included) on libraries of 100,000 and 500,000 tracks written by
// corvane-make-library, and the ratio of their medians beside the goal (linear growth is 5x;
// the goal allows 6.5x). The ratio is of the process's CPU time, which other work on the
// machine does not stretch as it does the wall time (whose ratio is shown beside it). The generated
// libraries are kept in the build folder between runs; each run works on a copy.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/player/engine/null_output.hpp"
#include "player/player_setup.hpp"
#include "router_call.hpp"
#include "state/app_state.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace db = cv::core::db;

constexpr int kSmall = 100'000;
constexpr int kLarge = 500'000;
constexpr double kGoal = 6.5;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "library_growth: %s\n", why.c_str());
  std::abort();
}

fs::path cache_root() {
  return fs::path(CV_BENCH_BIN_DIR).parent_path() / "bench-libraries";
}

void run_generator(const fs::path& data, const fs::path& music, int tracks) {
  const std::string exe = (fs::path(CV_BENCH_BIN_DIR) / "corvane-make-library").string();
  const std::string d = data.string();
  const std::string m = music.string();
  const std::string n = std::to_string(tracks);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(d.c_str()),
                             const_cast<char*>(m.c_str()), const_cast<char*>(n.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    die("cannot run " + exe);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die("corvane-make-library failed for " + n + " tracks");
}

// Some plays, ratings, loved and moved marks for the Home and downloads lists, added over a
// few days, as the view benchmark has them.
constexpr const char* kMarks =
    "UPDATE tracks SET rating = id % 6, play_count = id % 40, loved = (id % 50 = 0), moved = (id "
    "% 500 = 0), last_played = CASE WHEN id % 7 = 0 THEN 1700000000 + id END, date_added = "
    "1690000000 + id / 300; PRAGMA wal_checkpoint(TRUNCATE)";

// The cached library of `tracks` tracks, made (and marked) on first use.
fs::path cached_library(int tracks) {
  const fs::path dir = cache_root() / ("tracks-" + std::to_string(tracks));
  const fs::path ready = dir / "library.db";
  if (fs::exists(ready)) return dir;
  const fs::path work = dir / "making";
  fs::remove_all(work);
  fs::create_directories(work);
  std::fprintf(stderr, "library_growth: generating %d tracks in %s\n", tracks, dir.c_str());
  run_generator(work, dir / "music", tracks);
  {
    auto conn = db::open_database(work / "library.db");
    if (!conn) die(conn.error().chain());
    if (!conn->execute_batch(kMarks)) die("marking the library");
  }
  fs::rename(work / "library.db", ready);
  fs::remove_all(work);
  return dir;
}

struct Library {
  int tracks = 0;
  fs::path dir;
  std::shared_ptr<corvane::AppState> state;
  corvane::AppHandle app;

  explicit Library(int n) : tracks(n), dir(cached_library(n)) {
    const fs::path copy = dir / "app.db";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy.string() + suffix);
    fs::copy_file(dir / "library.db", copy);
    auto conn = db::open_database(copy);
    if (!conn) die(conn.error().chain());
    auto config = cv::core::config::app_config_default();
    // One artist's folder: 25 tracks at either size.
    config.download_dir = (dir / "music" / "Artist 7").string();
    auto player = corvane::make_player(std::make_shared<cv::player::PacedNullBackend>());
    state = std::make_shared<corvane::AppState>(std::move(config), std::move(*conn),
                                                std::move(player.controller));
    app = corvane::AppHandle(nullptr, nullptr);
    app.manage(state);
  }
};

Library& library(int n) {
  static std::map<int, std::unique_ptr<Library>> libs;
  auto& lib = libs[n];
  if (!lib) lib = std::make_unique<Library>(n);
  return *lib;
}

size_t call(Library& lib, const std::string& name, const std::string& args) {
  std::string why;
  auto bytes = cv::bench::router_call(lib.app, name, args, why);
  if (!bytes) die(why);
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

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

// The arguments for one size: the last page of the whole list sits at its end.
using Args = std::string (*)(int tracks);

// Both sizes run call by call in turn, so load hits both alike; one call each first warms
// the caches as a window that has shown the view before has them.
void grow(benchmark::State& state, const std::string& name, Args args, int runs = 7) {
  Library& small = library(kSmall);
  Library& large = library(kLarge);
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
    std::vector<double> sc, lc, sw, lw;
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
    }
    s_cpu = median(sc);
    l_cpu = median(lc);
    s_wall = median(sw);
    l_wall = median(lw);
  }
  const double growth = l_cpu / s_cpu;
  state.counters["cpu_ms_100k"] = s_cpu;
  state.counters["cpu_ms_500k"] = l_cpu;
  state.counters["growth"] = growth;
  state.counters["wall_growth"] = l_wall / s_wall;
  state.counters["reply_kB_100k"] = static_cast<double>(s_bytes) / 1024.0;
  state.counters["reply_kB_500k"] = static_cast<double>(l_bytes) / 1024.0;
  state.SetLabel(std::string("goal: growth under 6.5x") +
                 (growth <= kGoal ? " (met)" : " (missed)"));
}

std::string fixed(const char* json) {
  return json;
}

#define CV_GROW(id, name, json)                     \
  void BM_##id(benchmark::State& s) {               \
    grow(s, name, [](int) { return fixed(json); }); \
  }                                                 \
  BENCHMARK(BM_##id)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

CV_GROW(RecentlyAdded, "recently_added", R"({"limit":24})")
CV_GROW(RecentlyPlayed, "recently_played", R"({"limit":20})")
CV_GROW(GetStats, "get_stats", "{}")
CV_GROW(AllTracksPagedFirst, "all_tracks_paged", R"({"offset":0,"limit":500})")
void BM_AllTracksPagedLast(benchmark::State& s) {
  grow(s, "all_tracks_paged",
       [](int n) { return R"({"offset":)" + std::to_string(n - 500) + R"(,"limit":500})"; });
}
BENCHMARK(BM_AllTracksPagedLast)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
CV_GROW(TopRated, "top_rated", R"({"limit":500})")
CV_GROW(LovedTracks, "loved_tracks", R"({"limit":500})")
CV_GROW(ListAlbums, "list_albums", "{}")
CV_GROW(ListArtists, "list_artists", "{}")
CV_GROW(ListAlbumArtists, "list_album_artists", "{}")
CV_GROW(ListGenres, "list_genres", "{}")
CV_GROW(ListDecades, "list_decades", "{}")
CV_GROW(ListFormats, "list_formats", "{}")
CV_GROW(GenreTracks, "genre_tracks", R"({"name":"Jazz"})")
CV_GROW(SearchAdvancedLove, "search_advanced", R"({"query":"love","limit":100})")
CV_GROW(SearchTracksLove, "search_tracks", R"({"query":"love","limit":200})")
CV_GROW(SearchTracksRare, "search_tracks", R"({"query":"album 1234","limit":200})")
CV_GROW(FolderChildrenRoot, "folder_children", "{}")
CV_GROW(LibraryIssues, "library_issues", "{}")
CV_GROW(Duplicates, "duplicates", "{}")
CV_GROW(DownloadsList, "downloads_list", "{}")

// The whole list last: its reply at 500,000 tracks is the largest the process holds.
void BM_AllTracks(benchmark::State& s) {
  grow(
      s, "all_tracks", [](int) { return fixed("{}"); }, 3);
}
BENCHMARK(BM_AllTracks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
