// One watchdog tick's transfer poll: 5,000 listed downloads (4,000 finished with their files
// in place, 500 queued, 400 running with new byte counts every tick, 100 failed) against a
// history of 50,000 rows. The listing itself is not part of the figure. Median of 5 runs;
// the tick comes every 1.5 s, the goal is about 20 ms. `event_bytes` is the size of the
// tick's "transfer://update" payload, which the page evaluates as script source.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/transaction.hpp"
#include "cv/player/engine/null_output.hpp"
#include "player/player_setup.hpp"
#include "soulseek/transfer_poll.hpp"
#include "state/app_state.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using cv::slsk::Transfer;

// Setup gives each row its role by its index i: rows below kListed are also in the listing, and of
// those 0 to 3,999 are finished, 4,000 to 4,499 queued, 4,500 to 4,899 running and the remaining
// 100 failed. A changed count shifts every range after it.
constexpr int kHistory = 50'000;
constexpr int kListed = 5'000;
constexpr int kFinished = 4'000;
constexpr int kQueued = 500;
constexpr int kRunning = 400;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "transfer_poll: %s\n", why.c_str());
  std::abort();
}

class Discard final : public corvane::ShellPort {
 public:
  // Ignores the event's name and overwrites the size at each emit, so last_size describes the
  // latest event alone.
  void emit(std::string_view, std::string payload) override {
    last_size = payload.size();
    benchmark::DoNotOptimize(payload);
  }
  std::size_t last_size = 0;
};

struct Setup {
  fs::path dir;
  std::shared_ptr<corvane::AppState> state;
  std::shared_ptr<Discard> shell;
  corvane::AppHandle app;
  std::vector<Transfer> listed;
  // Empty callbacks, so follow-up work handed to them adds nothing to the figure.
  corvane::slsk::CompletionFollowUp nothing{[](const corvane::AppHandle&) {},
                                            [](const corvane::AppHandle&) {}};

  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "cv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    const fs::path downloads = dir / "dl";
    auto conn = db::open_database(dir / "library.db");
    if (!conn) die(conn.error().chain());
    {
      // One transaction groups the 50,000 upserts instead of committing each by itself. The block
      // ends it before the connection is moved into the state.
      auto tx = db::Transaction::begin(*conn);
      for (int i = 0; i < kHistory; ++i) {
        db::TransferRow r;
        r.username = "peer" + std::to_string(i % 300);
        r.filename = "Music\\Album " + std::to_string(i / 12) + "\\" + std::to_string(i) + ".flac";
        r.size_bytes = 30'000'000;
        const bool listed_row = i < kListed;
        const bool finished = !listed_row || i < kFinished;
        r.bytes_transferred = finished ? r.size_bytes : 0;
        // Only rows outside the listing can be cancelled, one in ten: 5,009 is Cancelled, 5,010
        // Completed. Listed rows from 4,000 up start as Queued, even those listed as running or
        // failed.
        r.state = finished ? (i % 10 == 9 && !listed_row ? db::TransferState::Cancelled
                                                         : db::TransferState::Completed)
                           : db::TransferState::Queued;
        // A finished, listed row gets a real one-byte file, and its path is stored in the row: i =
        // 25 becomes "Album 2/25.flac" under the downloads folder.
        if (listed_row && i < kFinished) {
          const fs::path file =
              downloads / ("Album " + std::to_string(i / 12)) / (std::to_string(i) + ".flac");
          fs::create_directories(file.parent_path());
          std::ofstream(file) << "x";
          r.local_path = file.string();
          r.finished_at = 1'700'000'000;
        }
        if (!db::upsert_transfer(*conn, r)) die("seeding the history");
        if (listed_row) {
          // The values are positional and follow the order of Transfer's members. The empty text
          // is the state, which the branches below fill in by index.
          Transfer t{"id" + std::to_string(i),
                     r.username,
                     r.filename,
                     30'000'000,
                     0,
                     0,
                     "",
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     std::nullopt};
          if (i < kFinished) {
            t.state = "Completed, Succeeded";
            t.bytes_transferred = t.size;
          } else if (i < kFinished + kQueued) {
            t.state = "Queued, Remotely";
          } else if (i < kFinished + kQueued + kRunning) {
            t.state = "InProgress";
            t.average_speed = 250'000;
          } else {
            t.state = "Completed, Errored";
            t.exception = "Transfer rejected";
          }
          listed.push_back(std::move(t));
        }
      }
      if (tx) (void)tx->commit();
    }
    auto config = cv::core::config::app_config_default();
    config.download_dir = downloads;
    auto player = corvane::make_player(std::make_shared<cv::player::PacedNullBackend>());
    state = std::make_shared<corvane::AppState>(std::move(config), std::move(*conn),
                                                std::move(player.controller));
    // Held here as well as by the app, so the benchmark can read last_size after the ticks.
    shell = std::make_shared<Discard>();
    app = corvane::AppHandle(shell, nullptr);
    app.manage(state);
    // The first poll writes the daemon's states; the ticks after it are the steady state.
    tick();
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Advances the running entries, then polls with the whole listing. The step of 375,000 bytes is
  // 1.5 s at the listed 250,000 bytes a second; without it, a running entry would look the same at
  // every tick. This loop over the listing is inside the timed part.
  void tick() {
    for (Transfer& t : listed)
      if (t.state == "InProgress") t.bytes_transferred += 375'000;
    corvane::slsk::poll_transfers(app, listed, nothing);
  }
};

void BM_PollTick(benchmark::State& bench) {
  // Static because the library calls this function repeatedly, for its trial runs and the
  // repetitions: the seeding happens once, outside the timed loop, and later calls continue from
  // the byte counts already reached.
  static Setup setup;
  for (auto _ : bench) setup.tick();
  bench.counters["event_bytes"] = static_cast<double>(setup.shell->last_size);
}
BENCHMARK(BM_PollTick)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
