// corvane-make-library writing 500,000 tracks into a temporary folder, its wall time beside
// the goal of two minutes, and the CPU time it used (what a loaded machine does not stretch).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Times one run of an external program: the benchmark makes a unique temporary folder, spawns the
// program with paths inside it, waits for it to exit and deletes the folder. The figures become
// counters and a label only if the program exited with status 0.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kTracks = 500'000;
constexpr double kGoalSeconds = 120;

void BM_MakeLibrary(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "cv-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());
  const std::string exe = (fs::path(CV_BENCH_BIN_DIR) / "corvane-make-library").string();
  const std::string data = (dir / "data").string();
  const std::string music = (dir / "music").string();
  const std::string n = std::to_string(kTracks);
  // The pointers borrow from the strings above, which must outlive the spawn; the null ends the
  // list.
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(data.c_str()),
                             const_cast<char*>(music.c_str()), const_cast<char*>(n.c_str()),
                             nullptr};
  double seconds = 0;
  double cpu_seconds = 0;
  bool ok = false;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    rusage used{};
    // The order matters: wait4 needs the pid of a successful spawn, and status means something
    // only once that child is reaped. wait4 also fills in the child's own resource usage.
    ok = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) == 0 &&
         wait4(pid, &status, 0, &used) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 2 s and 500,000 us give 2.5.
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    cpu_seconds = secs(used.ru_utime) + secs(used.ru_stime);
  }
  // Removal comes before the check so a failed run is cleaned up too; with the error code, a
  // failed removal does not throw.
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!ok) {
    state.SkipWithError("corvane-make-library failed");
    return;
  }
  state.counters["seconds"] = seconds;
  state.counters["cpu_seconds"] = cpu_seconds;
  // A 60 s run gives 0.5; below 1 meets the goal.
  state.counters["of_goal"] = seconds / kGoalSeconds;
  state.SetLabel(std::string("goal: 500,000 tracks under 120 s") +
                 (seconds < kGoalSeconds ? " (met)" : " (missed)"));
}
// One iteration, as a second would write into the same folder and overwrite the figures. Real
// time, because the work happens in the child, outside this process's CPU time.
BENCHMARK(BM_MakeLibrary)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
