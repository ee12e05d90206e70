// Scans and the music-folder watcher through the commands, in process, with every event
// recorded in order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "app/listeners.hpp"
#include "cv/core/db/tracks.hpp"
#include "fakes/capture_output.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "player/player_setup.hpp"
#include "player_app.hpp"
#include "state/app_state.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

class OrderedLog final : public ShellPort {
 public:
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard l(m_);
    events_.emplace_back(std::string(event), Json::parse(payload));
    cv_.notify_all();
  }
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard l(m_);
    return events_;
  }
  std::size_t count(std::string_view name) {
    std::lock_guard l(m_);
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [&](auto& e) { return e.first == name; }));
  }
  // Waits (without a deadline that a test asserts on) until `n` events of that name came.
  bool wait_for(std::string_view name, std::size_t n) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, 120s, [&] {
      return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                    [&](auto& e) { return e.first == name; })) >= n;
    });
  }
  void clear() {
    std::lock_guard l(m_);
    events_.clear();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> events_;
};

class ScanApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    auto library = cv::core::db::open_database(home / "data/Corvane/library.db");
    ASSERT_TRUE(library) << library.error().chain();
    PlayerParts parts = make_player(std::make_shared<cv::player::CaptureBackend>());
    state = std::make_shared<AppState>(cv::core::config::app_config_default(), std::move(*library),
                                       std::move(parts.controller));
    add_listeners(*state);
    app.manage(state);
  }
  void TearDown() override {
    if (!state) return;
    stop_folder_watcher(*state->watcher.lock());
    // A scan still running would outlive the folders it reads.
    EXPECT_TRUE(cv::test::eventually([&] { return !state->scan_running.load(); }))
        << "the scan never ended";
    { auto wait_for_last_event = state->library.lock(); }
  }
  void set_music_folders(std::vector<fs::path> folders) {
    state->config.lock()->music_folders = std::move(folders);
  }
  fs::path tone(const fs::path& dir, const std::string& stem) {
    fs::create_directories(dir);
    return cv::test::make_audio_file(
        dir, stem, cv::test::AudioSpec{.format = "mp3", .seconds = 0.2, .tags = {}});
  }
  std::int64_t rows() {
    auto all = cv::core::db::fetch_all_tracks(*state->library.lock());
    return all ? static_cast<std::int64_t>(all->size()) : -1;
  }
  test::Answer call(const std::string& name) { return test::call_command(app, name); }

  cv::test::TempDir home;
  std::shared_ptr<OrderedLog> log = std::make_shared<OrderedLog>();
  AppHandle app{log, nullptr};
  std::shared_ptr<AppState> state;
};

TEST_F(ScanApp, RefusalsSendNothing) {
  auto a = call("scan_library");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json(), "no music folders configured");
  start_library_scan(app);
  EXPECT_FALSE(state->scan_running.load());

  set_music_folders({home / "music"});
  state->scan_running = true;
  a = call("scan_library");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json(), "a scan is already running");
  fs::create_directories(state->config.lock()->download_dir);
  a = call("downloads_scan");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  start_library_scan(app);
  state->scan_running = false;

  // A download folder that does not exist answers null and starts nothing.
  state->config.lock()->download_dir = home / "no-such-folder";
  a = call("downloads_scan");
  EXPECT_TRUE(a.ok);
  EXPECT_FALSE(state->scan_running.load());
  EXPECT_TRUE(log->events().empty());
}

TEST_F(ScanApp, AScanReportsItsPhasesThenItsSummaryThenTheChange) {
  tone(home / "music", "one");
  tone(home / "music/sub", "two");
  set_music_folders({home / "music"});
  auto a = call("scan_library");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  ASSERT_TRUE(log->wait_for("library://changed", 1));
  EXPECT_FALSE(state->scan_running.load());
  const auto events = log->events();
  std::vector<std::string> seen;
  for (const auto& [name, payload] : events)
    seen.push_back(name == "scan://progress" ? payload["phase"].get<std::string>() : name);
  EXPECT_EQ(seen, (std::vector<std::string>{"collecting", "scanning", "scanning", "cleanup", "done",
                                            "scan://done", "library://changed"}));
  EXPECT_EQ(
      events[0].second,
      Json::parse(
          R"({"phase":"collecting","processed":0,"total":null,"added":0,"updated":0,"errors":0})"));
  EXPECT_EQ(events[5].second,
            Json::parse(R"({"added":2,"updated":0,"unchanged":0,"removed":0,"errors":0,"total":2,)"
                        R"("missing_folders":[]})"));
  EXPECT_TRUE(events[6].second.is_null());
  EXPECT_EQ(rows(), 2);
}

TEST_F(ScanApp, TheDownloadsScanTouchesOnlyTheDownloadFolder) {
  const fs::path downloads = state->config.lock()->download_dir;
  tone(downloads, "fresh");
  {
    auto conn = state->library.lock();
    cv::core::db::NewTrack gone;
    gone.path = (home / "music/gone.mp3").string();
    gone.title = "gone";
    gone.format = "MP3";
    ASSERT_TRUE(cv::core::db::upsert_track(*conn, gone));
  }
  ASSERT_TRUE(call("downloads_scan").ok);
  ASSERT_TRUE(log->wait_for("library://changed", 1));
  EXPECT_EQ(log->events().at(5).second["added"], 1);
  EXPECT_EQ(rows(), 2);  // the missing file outside the download folder keeps its row
}

// The debounce's quiet as the test decides it, so no burst is ever too slow: every signal
// is counted, and the folders count as quiet only once the test lets them.
class HandQuiet {
 public:
  cv::core::library::QuietWait wait() {
    // Shared: the debounce thread is detached and may outlive the test's handle.
    return [s = state_](cv::core::library::ChangeReceiver& rx) {
      using cv::core::library::ChangeWait;
      {
        std::lock_guard l(s->m);
        ++s->signals;  // each signal starts the quiet wait again
        s->cv.notify_all();
      }
      while (true) {
        const ChangeWait w = rx.wait_until(std::chrono::steady_clock::now() + 10ms);
        if (w != ChangeWait::Timeout) return w;
        std::lock_guard l(s->m);
        if (s->quiet > 0) {
          --s->quiet;
          return ChangeWait::Timeout;
        }
      }
    };
  }
  // Lets the folders be quiet once, when the signals that came so far have been taken.
  void let_quiet() {
    std::lock_guard l(state_->m);
    ++state_->quiet;
  }
  std::size_t signals() {
    std::lock_guard l(state_->m);
    return state_->signals;
  }
  bool wait_signals(std::size_t n) {
    std::unique_lock l(state_->m);
    return state_->cv.wait_for(l, 120s, [&] { return state_->signals >= n; });
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::size_t signals = 0;
    int quiet = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(ScanApp, TheWatcherStartsOneScanAfterABurstAndStopsWithTheFolders) {
  const fs::path music = home / "music";
  fs::create_directories(music);
  set_music_folders({music});
  HandQuiet quiet;
  restart_folder_watcher(app, quiet.wait());
  ASSERT_TRUE(state->watcher.lock()->has_value());

  // Files the library does not take send no signal: the folder made after them (its events
  // come in order) gives the first.
  cv::test::write_file(music / "cover.jpg", "x");
  cv::test::write_file(music / "notes.txt", "x");
  fs::create_directories(music / "Album");
  ASSERT_TRUE(quiet.wait_signals(1));
  EXPECT_EQ(quiet.signals(), 1u);
  EXPECT_EQ(log->count("scan://done"), 0u);

  // The rest of the burst: an extension-less file and three audio files. One scan follows
  // once the folders are quiet, and it finds them all.
  cv::test::write_file(music / "README", "x");
  for (int i = 0; i < 3; ++i) tone(music / "Album", "t" + std::to_string(i));
  quiet.let_quiet();
  ASSERT_TRUE(log->wait_for("library://changed", 1));
  const auto events = log->events();
  EXPECT_EQ(log->count("scan://done"), 1u);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].first, "scan://done");
  EXPECT_EQ(events[events.size() - 2].second["added"], 3);
  EXPECT_EQ(rows(), 3);

  // Saving the same folders restarts the watcher; emptying them stops it, and with it every
  // source of signals.
  HandQuiet after;
  restart_folder_watcher(app, after.wait());
  EXPECT_TRUE(state->watcher.lock()->has_value());
  set_music_folders({});
  restart_folder_watcher(app, after.wait());
  EXPECT_FALSE(state->watcher.lock()->has_value());
  tone(music, "late");
  after.let_quiet();
  EXPECT_EQ(after.signals(), 0u);
  EXPECT_EQ(log->count("scan://done"), 1u);
}

TEST_F(ScanApp, AWatcherThatCannotStartLeavesTheSlotEmpty) {
  set_music_folders({home / "music", home / "missing"});
  fs::create_directories(home / "music");
  restart_folder_watcher(app);
  EXPECT_FALSE(state->watcher.lock()->has_value());
}

}  // namespace
}  // namespace corvane
