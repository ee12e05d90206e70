#include "app/start_up.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/setup_app.hpp"
#include "command_fixture.hpp"
#include "commands/dispatcher.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/tracks.hpp"
#include "state/app_state.hpp"
#include "support/scoped_home.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

using command_fixture::Answer;
using command_fixture::PromiseSink;

class NoEvents final : public ShellPort {
 public:
  void emit(std::string_view, std::string) override {}
};

// The real set-up hook and commands in a temporary home, the library opened behind a latch:
// the page's first calls go out while it is still opening.
class StartUpTest : public ::testing::Test {
 protected:
  StartUpTest() : scoped_(home_.path()) {
    const char* old = std::getenv("CORVANE_AUDIO_OUTPUT");
    if (old) audio_ = old;
    ::setenv("CORVANE_AUDIO_OUTPUT", "null", 1);
    bridge_ = std::make_shared<CommandBridge>([this](Invocation& inv) {
      // A call routed before the set-up hook has finished would meet a half-opened library.
      if (!set_up_) early_.push_back(inv.name);
      return invoke_handler_call_once(inv);
    });
  }
  ~StartUpTest() override {
    bridge_->stop();
    if (app_state(app_)) run_event_handler(app_, RunEvent::Exit);
    audio_ ? ::setenv("CORVANE_AUDIO_OUTPUT", audio_->c_str(), 1)
           : ::unsetenv("CORVANE_AUDIO_OUTPUT");
  }

  std::future<Answer> submit(const std::string& name, std::promise<Answer>& p) {
    Invocation inv;
    inv.name = name;
    inv.payload = Payload::from_json(nlohmann::json::object());
    inv.app = app_;
    inv.reply = Reply(std::make_unique<PromiseSink>(p));
    bridge_->submit(std::move(inv));
    return p.get_future();
  }

  // Opens the library the way the window does, the set-up held between the open and the rest.
  std::unique_ptr<StartUp> start(std::latch& opened) {
    return std::make_unique<StartUp>(
        bridge_,
        [this, &opened]() -> cv::Status {
          auto library = open_library();
          opened.wait();
          auto st = library ? finish_setup(app_, std::move(*library))
                            : cv::Status(std::unexpected(std::move(library.error())));
          set_up_ = true;
          return st;
        },
        [this](const cv::Error& e) { failure_ = e.chain(); });
  }

  cv::test::TempDir home_;
  cv::test::ScopedHome scoped_;
  std::optional<std::string> audio_;
  AppHandle app_{std::make_shared<NoEvents>(), nullptr};
  std::shared_ptr<CommandBridge> bridge_;
  std::atomic<bool> set_up_{false};
  std::vector<std::string> early_;  // only the command thread writes it
  std::optional<std::string> failure_;
};

TEST_F(StartUpTest, CallsDuringTheOpeningAreAnsweredOnceItIsDone) {
  // A library with a track, so the answers can only come from the opened library.
  {
    auto conn = cv::core::db::open_database(home_ / "data/Corvane/library.db");
    ASSERT_TRUE(conn) << conn.error().chain();
    cv::core::db::NewTrack t;
    t.path = "/music/one.flac";
    t.title = "One";
    t.format = "FLAC";
    t.duration_ms = 1000;
    auto id = cv::core::db::upsert_track(*conn, t);
    ASSERT_TRUE(id) << id.error().chain();
  }
  std::latch opened(1);
  auto start_up = start(opened);
  std::promise<Answer> config, stats, unknown;
  auto config_answer = submit("get_config", config);
  auto stats_answer = submit("get_stats", stats);
  auto unknown_answer = submit("no_such_command", unknown);
  // Still opening: nothing has been answered, nor failed.
  EXPECT_EQ(config_answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  opened.count_down();

  auto c = config_answer.get();
  EXPECT_TRUE(c.ok) << c.body;
  EXPECT_EQ(nlohmann::json::parse(c.body)["music_folders"], nlohmann::json::array());
  auto s = stats_answer.get();
  ASSERT_TRUE(s.ok) << s.body;
  EXPECT_EQ(nlohmann::json::parse(s.body)["track_count"], 1);
  auto u = unknown_answer.get();
  EXPECT_FALSE(u.ok);
  EXPECT_EQ(u.body, R"("Command no_such_command not found")");
  start_up->wait();
  EXPECT_TRUE(early_.empty()) << early_.front();
  EXPECT_FALSE(failure_) << *failure_;
}

TEST_F(StartUpTest, AFailedOpeningIsReportedAndRunsNoCall) {
  cv::test::write_file(home_ / "data/Corvane/library.db", std::string(4096, 'x'));
  std::latch opened(1);
  auto start_up = start(opened);
  std::promise<Answer> stats;
  auto stats_answer = submit("get_stats", stats);
  opened.count_down();
  start_up->wait();

  ASSERT_TRUE(failure_);
  EXPECT_NE(failure_->find("opening database"), std::string::npos) << *failure_;
  EXPECT_EQ(app_state(app_), nullptr);
  // The bridge stayed shut: the call is answered only by the shutdown, never run.
  bridge_->stop();
  auto s = stats_answer.get();
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.body, R"("the application is shutting down")");
  EXPECT_TRUE(early_.empty());
}

}  // namespace
}  // namespace corvane
