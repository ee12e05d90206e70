/*
 * Lets a test call a command by name and look at its reply and its events without a window. The
 * argument text is parsed strictly and goes with a reply sink through invoke_router; the sink
 * turns the resolve or reject into an Answer. CommandFixture holds the temporary home, the
 * AppState and the AppHandle that the calls share, and its EventLog gathers events until they are
 * taken. Use run or call for commands that answer before the router returns, and call_async for
 * those that may answer later.
 */
#pragma once
// A real library.db and config.toml in a temporary home, with commands called through
// invoke_router in-process and the events they send recorded.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/listeners.hpp"
#include "commands/dispatcher.hpp"
#include "cv/base/json.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/player/engine/null_output.hpp"
#include "player/player_setup.hpp"
#include "state/app_state.hpp"
#include "support/scoped_home.hpp"
#include "support/temp_dir.hpp"

namespace corvane::command_fixture {

// answered separates a command that has not replied from one that was rejected, which ok alone
// could not.
struct Answer {
  bool answered = false;
  bool ok = false;
  std::string body;  // the reply body or the error value, JSON text

  // The ordered type keeps the members in the order of the reply.
  nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body); }
  std::string error() const {
    // A success gives a marked text instead of throwing, so a test that expected an error fails
    // with the reply in view.
    return ok ? "<ok: " + body + ">" : nlohmann::json::parse(body).get<std::string>();
  }
};

// Writes through a reference, so the Answer must outlive the sink.
class AnswerSink final : public ReplySink {
 public:
  explicit AnswerSink(Answer& out) : out_(out) {}
  void resolve(std::string body) override { out_ = {true, true, std::move(body)}; }
  void reject(std::string error) override { out_ = {true, false, std::move(error)}; }

 private:
  Answer& out_;
};

// Events may arrive from tasks on other threads, hence the mutex.
class EventLog final : public ShellPort {
 public:
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
  }
  std::vector<std::pair<std::string, std::string>> take() {
    std::lock_guard lock(mutex_);
    // Hands over the events and empties the log under one lock, so no event is lost or seen twice.
    return std::exchange(events_, {});
  }
  // Exactly one "library://changed" with no payload since the last look.
  bool library_changed_once() {
    // Uses up all waiting events, not only the one it looks for.
    auto events = take();
    return events.size() == 1 &&
           events[0] == std::pair<std::string, std::string>("library://changed", "null");
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// One call; sync and inline commands answer before invoke_router returns.
inline Answer call_with(const AppHandle& app, std::string name, const nlohmann::json& args) {
  Answer answer;
  Invocation inv;
  inv.name = std::move(name);
  inv.payload = Payload::from_json(args);
  inv.app = app;
  inv.reply = Reply(std::make_unique<AnswerSink>(answer));
  EXPECT_TRUE(invoke_router(inv)) << inv.name;
  EXPECT_TRUE(answer.answered) << inv.name;
  return answer;
}

// A promise takes one value, so a command must reply exactly once.
class PromiseSink final : public ReplySink {
 public:
  explicit PromiseSink(std::promise<Answer>& p) : p_(p) {}
  void resolve(std::string body) override { p_.set_value({true, true, std::move(body)}); }
  void reject(std::string error) override { p_.set_value({true, false, std::move(error)}); }

 private:
  std::promise<Answer>& p_;
};

// Calls a command that may answer from a task, and waits for its answer.
inline Answer call_async(const AppHandle& app, std::string name, std::string_view args) {
  std::promise<Answer> done;
  auto answer = done.get_future();
  Invocation inv;
  inv.name = std::move(name);
  auto value = cv::json::parse_strict(args);
  EXPECT_TRUE(value) << args;
  // Text that does not parse has already failed the test; the call goes on with null.
  inv.payload = Payload::from_json(value ? std::move(*value) : nlohmann::json());
  inv.app = app;
  inv.reply = Reply(std::make_unique<PromiseSink>(done));
  EXPECT_TRUE(invoke_router(inv)) << inv.name;
  // Blocks until the sink is called, which also keeps the promise alive for it.
  return answer.get();
}

inline Answer call(const AppHandle& app, std::string name, std::string_view args) {
  auto value = cv::json::parse_strict(args);
  EXPECT_TRUE(value) << args;
  return call_with(app, std::move(name), value ? std::move(*value) : nlohmann::json());
}

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() : scoped_(home_.path()) {
    auto conn = cv::core::db::open_database(home_ / "data/Corvane/library.db");
    EXPECT_TRUE(conn) << conn.error().chain();
    // The null backend lets the player run without a sound device.
    PlayerParts player = make_player(std::make_shared<cv::player::PacedNullBackend>());
    state_ = std::make_shared<AppState>(cv::core::config::app_config_default(), std::move(*conn),
                                        std::move(player.controller));
    add_listeners(*state_);
    app_ = AppHandle(events_, nullptr);
    app_.manage(state_);
  }

  Answer run(std::string name, std::string_view args = "{}") {
    return call(app_, std::move(name), args);
  }
  void sql(std::string_view text) {
    auto st = state_->library.lock()->execute_batch(text);
    ASSERT_TRUE(st) << st.error().chain();
  }

  // Declared before scoped_, which is built from its path and is destroyed first.
  cv::test::TempDir home_;
  cv::test::ScopedHome scoped_;
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
  std::shared_ptr<AppState> state_;
  AppHandle app_;
};

}  // namespace corvane::command_fixture
