// One incoming "sync" line of a 1,000-entry queue, handled by a guest that follows the party,
// against a library of 100,000 tracks: reading the line, replacing the party's state, the
// "party://update" payload and the follow step's lookup of the current entry. The party is
// paused, so the step ends at the player without starting a file. Median of 5 runs.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"
#include "cv/player/engine/null_output.hpp"
#include "party/party_lines.hpp"
#include "party/party_registry.hpp"
#include "party/party_state.hpp"
#include "player/player_setup.hpp"
#include "state/app_state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cv::core::db;

constexpr int kTracks = 100'000;
constexpr int kQueue = 1'000;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "party_sync: %s\n", why.c_str());
  std::abort();
}

class Discard final : public corvane::ShellPort {
 public:
  void emit(std::string_view, std::string payload) override { benchmark::DoNotOptimize(payload); }
};

std::string title(int i) {
  return "Title " + std::to_string(i);
}
std::string artist(int i) {
  return "Artist " + std::to_string(i % 997);
}

struct Setup {
  fs::path dir;
  std::shared_ptr<corvane::AppState> state;
  corvane::AppHandle app;
  std::string line;

  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "cv-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    auto conn = open_database(dir / "library.db");
    if (!conn) die(conn.error().chain());
    {
      auto tx = Transaction::begin(*conn);
      for (int i = 0; i < kTracks; ++i) {
        NewTrack t;
        t.path = "/music/" + std::to_string(i) + ".flac";
        t.title = title(i);
        t.artist = artist(i);
        t.album = "Album " + std::to_string(i % 5000);
        t.format = "FLAC";
        t.duration_ms = 200'000 + i % 100'000;
        if (auto id = upsert_track(*conn, t); !id) die(id.error().chain());
      }
      if (tx) (void)tx->commit();
    }
    auto player = corvane::make_player(std::make_shared<cv::player::PacedNullBackend>());
    auto config = cv::core::config::app_config_default();
    config.soulseek.username = "guest";
    state = std::make_shared<corvane::AppState>(std::move(config), std::move(*conn),
                                                std::move(player.controller));
    app = corvane::AppHandle(std::make_shared<Discard>(), nullptr);
    app.manage(state);
    {
      auto registry = state->parties.lock();
      corvane::party::PartyState party;
      party.id = "0123456789abcdef0123456789abcdef";
      party.host = "host";
      party.following = true;
      corvane::party::insert_party_state(*registry, party);
      corvane::party::insert_room_party(*registry, "room", {party.id, false});
    }
    // The array form, as compact as a reader accepts, so 1,000 entries fit one line.
    line = R"([cv-party]["sync","0123456789abcdef0123456789abcdef",[)";
    for (int i = 0; i < kQueue; ++i) {
      const int track = i * 97;
      line += (i ? "," : "") + std::string("[\"") + title(track) + "\",\"" + artist(track) +
              "\",\"\"," + std::to_string(200 + i) + ".5," + std::to_string(track) + "]";
    }
    line += "],500,42.5,false]";
    if (line.size() > corvane::party::kMaxPartyLineBytes) die("the line is longer than allowed");
    // The first lookup builds the title and artist index; the runs measure the lookups after.
    corvane::party::handle_party_message(app, "room", "host", line);
    if (state->parties.lock()->parties.begin()->second.queue.size() != kQueue)
      die("the sync was not applied");
  }
  ~Setup() {
    state.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_HandleSyncOf1000Entries(benchmark::State& bench) {
  static Setup setup;
  for (auto _ : bench) corvane::party::handle_party_message(setup.app, "room", "host", setup.line);
}
BENCHMARK(BM_HandleSyncOf1000Entries)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
