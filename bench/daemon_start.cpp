// The daemon's start against the fake daemon program: from the spawn to the first healthy
// answer; and what the health watchdog costs while nothing happens, over one minute of a
// running application (the console harness) with a connected daemon.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "cv/base/process.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"
#include "cv/slsk/sidecar/local_resources.hpp"
#include "harness_run.hpp"

namespace {

namespace fs = std::filesystem;

// Two measurements run programs from the bench's own folder. The start measurement writes a new
// config and spawns the fake daemon for each pass, killing it with the clock stopped. The idle
// measurement plants the same program in a temporary home, starts the harness there, sends it
// credentials and then setup as JSON lines, and reads the harness's CPU time from /proc around a
// minute's sleep.
fs::path bin_dir() {
  return fs::path(CV_BENCH_BIN_DIR);
}

using cv::bench::make_temp_dir;

// Ports and keys are drawn anew on each call, so a start does not depend on the previous daemon's
// ports being free again. The folders may exist from an earlier pass in the same `dir`; creating
// them again is no error.
cv::slsk::SlskdConfigFile fresh_config(const fs::path& dir) {
  auto ports = cv::slsk::two_free_local_ports();
  cv::slsk::SlskdConfigFile config;
  config.web = {.port = ports->first,
                .ip_address = "127.0.0.1",
                .url_base = "/",
                .authentication = {"corvane", *cv::slsk::random_hex(16), {}}};
  config.web.authentication.api_keys["corvane"] = {*cv::slsk::random_hex(32), "ReadWrite",
                                                   "0.0.0.0/0,::/0"};
  config.soulseek = {"bench", "bench", "127.0.0.1", ports->second, "Corvane"};
  config.directories = {(dir / "dl").string(), (dir / "part").string()};
  config.shares.directories = {(dir / "shared").string()};
  // The daemon refuses folders that do not exist (and says so, should this fail).
  std::error_code ec;
  for (const auto& folder : {config.directories.downloads, config.directories.incomplete,
                             config.shares.directories.front()})
    fs::create_directories(folder, ec);
  return config;
}

void BM_StartToReady(benchmark::State& state) {
  const fs::path dir = make_temp_dir();
  for (auto _ : state) {
    // Choosing the ports and writing the config fall inside the timed part too.
    auto config = fresh_config(dir);
    if (!cv::slsk::write_slskd_config(dir, config)) return state.SkipWithError("write config");
    auto daemon = cv::slsk::spawn_slskd(bin_dir() / "fake-slskd", dir, config);
    if (!daemon) return state.SkipWithError(daemon.error().error.chain().c_str());
    // Stopping the daemon is kept out of the figure, but must finish before the next pass writes
    // to the same folder.
    state.PauseTiming();
    (void)cv::slsk::kill_and_wait(daemon->child);
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartToReady)->Unit(benchmark::kMillisecond)->UseRealTime();

// User plus system seconds of the process itself; its children are not counted. The program name
// in the stat line may hold spaces or brackets, so fields are counted from the last ')'. At 100
// ticks a second, 150 user and 50 system ticks give 2.0.
double cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void BM_WatchdogIdleMinute(benchmark::State& state) {
  const fs::path home = make_temp_dir();
  const fs::path bin = home / "data/Corvane/bin";
  fs::create_directories(bin);
  fs::copy_file(bin_dir() / "fake-slskd", bin / "slskd");
  std::ofstream(bin / ".version") << "0.26.0";
  for (auto _ : state) {
    cv::proc::Options options = cv::bench::harness_options(home);
    // Nobody reads the replies here; an undrained pipe could fill up and block the harness.
    options.stdout_mode = cv::proc::Stdio::Null;
    auto harness = cv::proc::spawn({cv::bench::harness_program().string()}, options);
    if (!harness) return state.SkipWithError("harness");
    (void)harness->write_stdin(
        R"({"id":1,"cmd":"slsk_set_credentials","args":{"username":"bench","password":"bench"}})"
        "\n"
        R"({"id":2,"cmd":"slsk_setup","args":{}})"
        "\n");
    // Started and settled; then one idle minute of watchdog ticks.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double before = cpu_seconds(harness->pid());
    std::this_thread::sleep_for(std::chrono::seconds(60));
    const double after = cpu_seconds(harness->pid());
    // Taking the difference leaves out the start: 0.42 s before and 0.45 s after give 0.03.
    state.counters["cpu_s_per_min"] = after - before;
    harness->close_stdin();
    (void)harness->wait();
  }
  fs::remove_all(home);
}
// The wall time is mostly the 65 seconds of sleep, so the result to read is the counter.
BENCHMARK(BM_WatchdogIdleMinute)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
