// One pass of the chat event poller against the fake daemon: the newest page of 50 events,
// 49 of them handled before, so one line is stored (into a chat table of 100,000 lines) and
// emitted. The daemon's answer is part of the figure, as in the running application. Median
// of 5 runs.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "chat/event_poller.hpp"
#include "cv/base/http.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/transaction.hpp"
#include "cv/player/engine/null_output.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"
#include "fake_daemon.hpp"
#include "player/player_setup.hpp"
#include "state/app_state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cv::core::db;

constexpr int kLines = 100'000;
constexpr int kPage = 50;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "chat_poll: %s\n", why.c_str());
  std::abort();
}

class Discard final : public corvane::ShellPort {
 public:
  void emit(std::string_view, std::string payload) override { benchmark::DoNotOptimize(payload); }
};

struct Setup {
  fs::path dir;
  cv::slsk::DaemonProcess daemon;
  cv::slsk::SlskClient client;
  std::shared_ptr<corvane::AppState> state;
  corvane::AppHandle app;
  int next_event = 0;

  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "cv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    start_daemon();
    auto conn = open_database(dir / "library.db");
    if (!conn) die(conn.error().chain());
    {
      auto tx = Transaction::begin(*conn);
      for (int i = 0; i < kLines; ++i) {
        const std::string n = std::to_string(i);
        (void)insert_chat_message(
            *conn, {0, cv::core::db::ChatKind::Room, "room " + std::to_string(i % 40), std::nullopt,
                    "user" + std::to_string(i % 97), "line " + n, 1'700'000'000 + i / 3});
      }
      if (tx) (void)tx->commit();
    }
    auto player = corvane::make_player(std::make_shared<cv::player::PacedNullBackend>());
    state = std::make_shared<corvane::AppState>(cv::core::config::app_config_default(),
                                                std::move(*conn), std::move(player.controller));
    app = corvane::AppHandle(std::make_shared<Discard>(), nullptr);
    // The page's other 49 events, handled once before the runs.
    for (int i = 0; i < kPage - 1; ++i) add_event();
    if (auto polled = corvane::chat::poll_chat_events(app, *state, client); !polled)
      die(polled.error().display());
  }
  ~Setup() {
    (void)cv::slsk::kill_and_wait(daemon.child);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void start_daemon() {
    auto started = cv::bench::start_bench_daemon(dir, [](const std::string& why) { die(why); });
    daemon = std::move(started.process);
    client = std::move(started.client);
    // The daemon hears lines of joined rooms only.
    cv::http::Request join;
    join.method = "POST";
    join.url = client.base_url + "/api/v0/rooms/joined";
    join.headers = {{"X-API-Key", client.api_key}, {"Content-Type", "application/json"}};
    join.body = R"("room 7")";
    auto joined = cv::http::send(join);
    if (!joined || joined->status != 201) die("joining the room");
  }

  // One new room line at the head of the feed.
  void add_event() {
    cv::http::Request req;
    req.method = "POST";
    req.url = client.base_url + "/control/events";
    const std::string n = std::to_string(next_event++);
    req.body = R"([{"room":"room 7","username":"bob","message":"event )" + n + R"("}])";
    auto reply = cv::http::send(req);
    if (!reply || reply->status != 200) die("appending an event");
  }
};

void BM_PollPageOneNew(benchmark::State& bench) {
  static Setup setup;
  for (auto _ : bench) {
    bench.PauseTiming();
    setup.add_event();
    bench.ResumeTiming();
    auto polled = corvane::chat::poll_chat_events(setup.app, *setup.state, setup.client);
    if (!polled) {
      bench.SkipWithError(polled.error().display().c_str());
      break;
    }
  }
}
BENCHMARK(BM_PollPageOneNew)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
