// A user with months of Soulseek history: N finished downloads in the daemon's list, each with
// its completed row, beside 20 downloads under way, and N finished uploads that ended two days
// ago; N = 100 and 20,000. What the idle program spends on them should not grow with N.
//
// BM_TransferTick/N: one watchdog transfer tick (the listing, the poll, the removals) once the
//   program's own clean-up has run (the ticks of the set-up remove the completed entries, fifty
//   a tick, as the running program does). `idle_core_pct`: the tick's processor time (this
//   thread's, where the tick runs) over the 1.5 s between ticks: the share of a core the idle
//   program spends on transfers. `listed`: the entries the daemon still lists.
// BM_TransferTickUncleaned/N: the same tick with the whole history still listed, as every tick
//   was before the clean-up (the stand-in refuses the removals here).
// BM_UploadListing/N: the uploads listing the page asks for, against the fake daemon, which
//   drops the uploads its retention (written into slskd.yml by the program) has kept long
//   enough.
//
// The downloads are listed by a stand-in daemon in this process (the daemon's listing shape,
// a removal hides an entry at once), because the fake daemon rewrites its whole list at every
// removal, which would take the set-up an hour at 20,000. Median of 5 runs each.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cv/base/http.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/transaction.hpp"
#include "cv/player/engine/null_output.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"
#include "fake_daemon.hpp"
#include "player/player_setup.hpp"
#include "soulseek/daemon_tasks.hpp"
#include "state/app_state.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using Json = nlohmann::json;

constexpr int kLive = 20;
constexpr double kTickMs = 1500;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "transfer_history: %s\n", why.c_str());
  std::abort();
}

double thread_cpu_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

class Discard final : public corvane::ShellPort {
 public:
  void emit(std::string_view, std::string payload) override { benchmark::DoNotOptimize(payload); }
};

std::string history_user(int i) {
  return "peer" + std::to_string(i % 300);
}
std::string history_file(int i) {
  return "Music\\Album " + std::to_string(i / 12) + "\\" + std::to_string(i) + ".flac";
}

// The daemon's download list as it serves it; DELETE ...?remove=true hides a finished entry.
class StandInDaemon {
 public:
  StandInDaemon(int history, bool refuse_removals) : refuse_(refuse_removals) {
    for (int i = 0; i < history; ++i)
      add({{"id", "h" + std::to_string(i)},
           {"username", history_user(i)},
           {"filename", history_file(i)},
           {"size", 30'000'000},
           {"bytesTransferred", 30'000'000},
           {"averageSpeed", 250'000.0},
           {"state", "Completed, Succeeded"},
           {"endedAt", "2026-03-01T12:00:00.0000000"},
           {"attempts", 1}});
    for (int i = 0; i < kLive; ++i)
      add({{"id", "l" + std::to_string(i)},
           {"username", "live" + std::to_string(i % 4)},
           {"filename", "Music\\Now\\" + std::to_string(i) + ".flac"},
           {"size", 30'000'000},
           {"bytesTransferred", i < kLive / 2 ? 0 : 1'000'000},
           {"averageSpeed", 0.0},
           {"state", i < kLive / 2 ? "Queued, Remotely" : "InProgress"},
           {"attempts", 1}});
    server_.Get("/api/v0/transfers/downloads",
                [this](const httplib::Request&, httplib::Response& res) {
                  // A type the server does not compress: compressing megabytes for every tick would
                  // cost the stand-in more than all that is measured.
                  res.set_content(listing(), "application/octet-stream");
                });
    server_.Delete(R"(/api/v0/transfers/downloads/([^/]+)/([^/]+))",
                   [this](const httplib::Request& req, httplib::Response& res) {
                     if (refuse_) {
                       res.status = 500;
                       return;
                     }
                     std::lock_guard lock(mutex_);
                     if (auto it = by_id_.find(std::string(req.matches[2])); it != by_id_.end()) {
                       hidden_[it->second] = true;
                       text_.clear();
                     }
                     res.status = 204;
                   });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) die("binding the stand-in daemon");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~StandInDaemon() {
    server_.stop();
    thread_.join();
  }
  cv::slsk::SlskClient client() const {
    cv::slsk::SlskClient c;
    c.base_url = "http://127.0.0.1:" + std::to_string(port_);
    c.api_key = "bench";
    return c;
  }
  int listed() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (bool h : hidden_) n += !h;
    return n;
  }

 private:
  void add(Json record) {
    by_id_[record["id"].get<std::string>()] = records_.size();
    records_.push_back(std::move(record));
    hidden_.push_back(false);
  }
  // Grouped by user, then folder, as the daemon lists them.
  std::string listing() {
    std::lock_guard lock(mutex_);
    if (!text_.empty()) return text_;
    std::map<std::string, std::map<std::string, Json>> groups;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (hidden_[i]) continue;
      const std::string file = records_[i]["filename"];
      Json& dir = groups[records_[i]["username"]][file.substr(0, file.rfind('\\'))];
      if (dir.is_null()) dir = Json::array();
      dir.push_back(records_[i]);
    }
    Json out = Json::array();
    for (auto& [user, dirs] : groups) {
      Json directories = Json::array();
      for (auto& [name, files] : dirs)
        directories.push_back(
            {{"directory", name}, {"fileCount", files.size()}, {"files", std::move(files)}});
      out.push_back({{"username", user}, {"directories", std::move(directories)}});
    }
    text_ = out.dump();
    return text_;
  }

  bool refuse_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<Json> records_;
  std::vector<bool> hidden_;
  std::map<std::string, std::size_t> by_id_;
  std::string text_;
};

// The program's state over a library with the history's completed rows.
struct Program {
  fs::path dir;
  std::shared_ptr<corvane::AppState> state;
  corvane::AppHandle app;

  explicit Program(int history) {
    std::string tmpl = (fs::temp_directory_path() / "cv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    auto conn = db::open_database(dir / "library.db");
    if (!conn) die(conn.error().chain());
    {
      auto tx = db::Transaction::begin(*conn);
      for (int i = 0; i < history; ++i) {
        db::TransferRow r;
        r.username = history_user(i);
        r.filename = history_file(i);
        r.size_bytes = 30'000'000;
        r.bytes_transferred = r.size_bytes;
        r.speed_bps = 250'000;
        r.state = db::TransferState::Completed;
        r.local_path = (dir / "dl" / std::to_string(i)).string();
        r.finished_at = 1'772'366'400;
        if (!db::upsert_transfer(*conn, r)) die("seeding the rows");
      }
      if (tx) (void)tx->commit();
    }
    auto config = cv::core::config::app_config_default();
    config.download_dir = dir / "dl";
    auto player = corvane::make_player(std::make_shared<cv::player::PacedNullBackend>());
    state = std::make_shared<corvane::AppState>(std::move(config), std::move(*conn),
                                                std::move(player.controller));
    app = corvane::AppHandle(std::make_shared<Discard>(), nullptr);
    app.manage(state);
  }
  ~Program() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

struct TickSetup {
  StandInDaemon daemon;
  Program program;
  cv::slsk::SlskClient client;

  TickSetup(int history, bool cleaned)
      : daemon(history, !cleaned), program(history), client(daemon.client()) {
    corvane::slsk::poll_transfers_tick(program.app, client);
    // The running program's clean-up, a tick at a time.
    for (int i = 0; cleaned && daemon.listed() > kLive && i < history / 50 + 10; ++i)
      corvane::slsk::poll_transfers_tick(program.app, client);
  }
};

// Each figure for both histories, the median of 5 runs.
void over_histories(benchmark::internal::Benchmark* b) {
  b->Arg(100)
      ->Arg(20'000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

// The ticks of one set-up, made once for each history and state of clean-up.
void run_ticks(benchmark::State& bench, bool cleaned) {
  static std::map<std::pair<int, bool>, std::unique_ptr<TickSetup>> setups;
  const int history = static_cast<int>(bench.range(0));
  auto& setup = setups[{history, cleaned}];
  if (!setup) setup = std::make_unique<TickSetup>(history, cleaned);
  double cpu_ms = 0;
  for (auto _ : bench) {
    const double before = thread_cpu_ms();
    corvane::slsk::poll_transfers_tick(setup->program.app, setup->client);
    cpu_ms += thread_cpu_ms() - before;
  }
  bench.counters["idle_core_pct"] =
      100.0 * cpu_ms / static_cast<double>(bench.iterations()) / kTickMs;
  bench.counters["listed"] = setup->daemon.listed();
}

void BM_TransferTick(benchmark::State& bench) {
  run_ticks(bench, true);
}
void BM_TransferTickUncleaned(benchmark::State& bench) {
  run_ticks(bench, false);
}
BENCHMARK(BM_TransferTick)->Apply(over_histories);
BENCHMARK(BM_TransferTickUncleaned)->Apply(over_histories);

// The fake daemon with `history` uploads that ended two days ago and ten of today.
struct UploadSetup {
  fs::path dir;
  cv::slsk::DaemonProcess daemon;
  cv::slsk::SlskClient client;

  explicit UploadSetup(int history) {
    std::string tmpl = (fs::temp_directory_path() / "cv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    auto started = cv::bench::start_bench_daemon(dir, [](const std::string& why) { die(why); });
    daemon = std::move(started.process);
    client = std::move(started.client);
    const std::time_t now = std::time(nullptr);
    auto when = [](std::time_t at) {
      std::tm tm{};
      gmtime_r(&at, &tm);
      char text[64];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.0000000", &tm);
      return std::string(text);
    };
    Json files = Json::array();
    for (int i = 0; i < history + 10; ++i)
      files.push_back({{"id", "00000000-0000-4000-8000-" + std::to_string(100'000'000'000 + i)},
                       {"username", "fan"},
                       {"filename", history_file(i)},
                       {"size", 30'000'000},
                       {"bytesTransferred", 30'000'000},
                       {"averageSpeed", 250'000.0},
                       {"state", "Completed, Succeeded"},
                       {"endedAt", when(i < history ? now - 2 * 86'400 : now - 60)}});
    const Json list = Json::array({{{"username", "fan"}, {"files", std::move(files)}}});
    auto put = cv::http::post_json(client.base_url + "/control/uploads", list.dump());
    if (!put || put->status != 204) die("injecting the uploads");
    // The first listing after the injection is the daemon's clean-up.
    if (!cv::slsk::slskd_list_uploads(client)) die("listing the uploads");
  }
  ~UploadSetup() {
    (void)cv::slsk::kill_and_wait(daemon.child);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_UploadListing(benchmark::State& bench) {
  static std::map<int, std::unique_ptr<UploadSetup>> setups;
  const int history = static_cast<int>(bench.range(0));
  auto& setup = setups[history];
  if (!setup) setup = std::make_unique<UploadSetup>(history);
  std::size_t listed = 0;
  for (auto _ : bench) {
    auto uploads = cv::slsk::slskd_list_uploads(setup->client);
    if (!uploads) {
      bench.SkipWithError(uploads.error().display().c_str());
      break;
    }
    listed = uploads->size();
  }
  bench.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_UploadListing)->Apply(over_histories);

}  // namespace
