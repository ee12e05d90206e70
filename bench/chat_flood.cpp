// A busy daemon for a long while, and what Corvane's memory does meanwhile: the fake daemon's
// feed gets room and private lines every 100 ms (half of them from user names of 2,000
// characters, which no Soulseek server accepts), and every 3 s a new download list of 200
// transfers (half with such names and with paths of 2,000-byte parts). The chat event poller
// and the transfer poll run as in the application, at shorter periods. Reports the resident
// memory at the start, its highest and at the end (MB), the lines fed that a server would
// accept and the lines taken in, every 10 s on standard error as it goes.
//
// On a loaded 2026 test machine, ten minutes: 16.3 MB at the start, 23.5 MB at the highest
// (reached within the first minute), 22.5 MB at the end. Without the per-row bounds the
// last-seen users and the transfer rows with 2,000-character names grow it by some 15 MB in
// the first 90 s, and on.
//
// CV_FLOOD_SECONDS sets the length (default 600: ten minutes).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "chat/event_poller.hpp"
#include "cv/base/http.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/player/engine/null_output.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"
#include "fake_daemon.hpp"
#include "player/player_setup.hpp"
#include "soulseek/daemon_tasks.hpp"
#include "state/app_state.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "chat_flood: %s\n", why.c_str());
  std::abort();
}

double rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

class Counting final : public corvane::ShellPort {
 public:
  void emit(std::string_view name, std::string payload) override {
    if (name == "chat://message") ++lines;
    benchmark::DoNotOptimize(payload);
  }
  std::atomic<long> lines{0};
};

struct Flood {
  fs::path dir;
  cv::slsk::DaemonProcess daemon;
  cv::slsk::SlskClient client;
  std::shared_ptr<corvane::AppState> state;
  std::shared_ptr<Counting> shell = std::make_shared<Counting>();
  corvane::AppHandle app;
  long next = 0;
  long fed = 0;  // lines with names a server accepts

  Flood() {
    std::string tmpl = (fs::temp_directory_path() / "cv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    start_daemon();
    auto conn = cv::core::db::open_database(dir / "library.db");
    if (!conn) die(conn.error().chain());
    auto player = corvane::make_player(std::make_shared<cv::player::PacedNullBackend>());
    state = std::make_shared<corvane::AppState>(cv::core::config::app_config_default(),
                                                std::move(*conn), std::move(player.controller));
    app = corvane::AppHandle(shell, nullptr);
    app.manage(state);
  }
  ~Flood() {
    (void)cv::slsk::kill_and_wait(daemon.child);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  cv::http::Response call(const std::string& method, const std::string& path,
                          const std::string& body) {
    cv::http::Request req;
    req.method = method;
    req.url = client.base_url + path;
    req.headers = {{"X-API-Key", client.api_key}, {"Content-Type", "application/json"}};
    req.body = body;
    req.timeout = 60s;
    auto reply = cv::http::send(req);
    if (!reply) die("calling the daemon: " + path);
    return std::move(*reply);
  }

  void start_daemon() {
    auto started = cv::bench::start_bench_daemon(dir, [](const std::string& why) { die(why); });
    daemon = std::move(started.process);
    client = std::move(started.client);
    // Logged in: the join goes through at once, or on a retry while the login settles.
    for (int i = 0; i < 200; ++i) {
      auto joined = call("POST", "/api/v0/rooms/joined", R"("flood")");
      if (joined.status == 201 || joined.status == 200) return;
      std::this_thread::sleep_for(50ms);
    }
    die("joining the room");
  }

  std::string long_name() {
    std::string name = "n" + std::to_string(next++);
    name.resize(2000, 'x');
    return name;
  }

  void add_lines() {
    Json batch = Json::array();
    const std::string text(300, 'w');
    for (int i = 0; i < 5; ++i) {
      batch.push_back({{"room", "flood"}, {"username", long_name()}, {"message", text}});
      batch.push_back({{"room", "flood"},
                       {"username", "user" + std::to_string(next++ % 97)},
                       {"message", text}});
    }
    batch.push_back({{"from", long_name()}, {"message", text}});
    batch.push_back({{"from", "peer" + std::to_string(next++ % 50)}, {"message", text}});
    if (call("POST", "/control/events", batch.dump()).status != 200) die("adding lines");
    fed += 6;
  }

  void new_downloads() {
    Json files = Json::array();
    for (int i = 0; i < 200; ++i) {
      const bool huge = i % 2 == 0;
      const std::string user = huge ? long_name() : "peer" + std::to_string(i % 40);
      std::string part = "Album " + std::to_string(next++);
      if (huge) part.resize(2000, 'p');
      files.push_back({{"id", "00000000-0000-4000-8000-" + std::to_string(100000000000 + next++)},
                       {"username", user},
                       {"filename", "Music\\" + part + "\\track.flac"},
                       {"size", 30000000},
                       {"bytesTransferred", 0},
                       {"averageSpeed", 0},
                       {"state", "Queued, Remotely"}});
    }
    Json list =
        Json::array({{{"username", "many"},
                      {"directories", Json::array({{{"directory", "Music"}, {"files", files}}})}}});
    if (call("POST", "/control/downloads", list.dump()).status != 204) die("listing downloads");
  }
};

void BM_FloodMemory(benchmark::State& bench) {
  const char* env = std::getenv("CV_FLOOD_SECONDS");
  const auto length = std::chrono::seconds(env ? std::atol(env) : 600);
  for (auto _ : bench) {
    Flood flood;
    const double start_mb = rss_mb();
    double peak_mb = start_mb;
    std::atomic<bool> stop{false};
    std::thread chat([&] {
      while (!stop) {
        (void)corvane::chat::poll_chat_events(flood.app, *flood.state, flood.client);
        std::this_thread::sleep_for(100ms);
      }
    });
    std::thread transfers([&] {
      while (!stop) {
        corvane::slsk::poll_transfers_tick(flood.app, flood.client);
        std::this_thread::sleep_for(500ms);
      }
    });
    const auto began = std::chrono::steady_clock::now();
    auto last_report = began;
    auto last_list = began - 1h;
    while (std::chrono::steady_clock::now() - began < length) {
      flood.add_lines();
      const auto now = std::chrono::steady_clock::now();
      if (now - last_list >= 3s) {
        flood.new_downloads();
        last_list = now;
      }
      peak_mb = std::max(peak_mb, rss_mb());
      if (now - last_report >= 10s) {
        std::fprintf(stderr, "chat_flood: %3llds rss %.1f MB, %ld lines fed, %ld taken in\n",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::seconds>(now - began).count()),
                     rss_mb(), flood.fed, flood.shell->lines.load());
        last_report = now;
      }
      std::this_thread::sleep_for(100ms);
    }
    stop = true;
    chat.join();
    transfers.join();
    bench.counters["rss_start_mb"] = start_mb;
    bench.counters["rss_peak_mb"] = peak_mb;
    bench.counters["rss_end_mb"] = rss_mb();
    bench.counters["fed"] = static_cast<double>(flood.fed);
    bench.counters["lines"] = static_cast<double>(flood.shell->lines.load());
  }
}
BENCHMARK(BM_FloodMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
