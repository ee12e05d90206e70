#pragma once
// A real library.db and config.toml in a temporary home, with commands called through
// invoke_router and the events they send recorded.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "cv/base/json.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/player/engine/null_output.hpp"
#include "player_bridge/player_setup.hpp"
#include "support/scoped_home.hpp"
#include "support/temp_dir.hpp"

namespace corvane::organize_fixture {

namespace fs = std::filesystem;
namespace db = cv::core::db;

struct Answer {
  bool ok = false;
  std::string body;  // the reply body or the error value, JSON text

  nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body); }
  std::string error() const {
    return ok ? "<ok: " + body + ">" : nlohmann::json::parse(body).get<std::string>();
  }
};

class AnswerSink final : public ReplySink {
 public:
  explicit AnswerSink(std::optional<Answer>& out) : out_(out) {}
  void resolve(std::string body) override { out_ = Answer{true, std::move(body)}; }
  void reject(std::string error) override { out_ = Answer{false, std::move(error)}; }

 private:
  std::optional<Answer>& out_;
};

class EventLog final : public ShellPort {
 public:
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
  }
  std::vector<std::pair<std::string, std::string>> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  // Exactly one "library://changed" with no payload since the last look.
  bool library_changed_once() {
    auto events = take();
    return events.size() == 1 &&
           events[0] == std::pair<std::string, std::string>("library://changed", "null");
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// The tags of a track row made by a test.
struct Tags {
  std::string title = "T";
  std::optional<std::string> artist = std::nullopt;
  std::optional<std::string> album = std::nullopt;
  std::optional<std::string> album_artist = std::nullopt;
  std::optional<std::uint32_t> track_no = std::nullopt;
  std::int64_t file_size = 0;
  std::optional<std::string> art_path = std::nullopt;
};

class OrganizeFixture : public ::testing::Test {
 protected:
  OrganizeFixture() : scoped_(home_.path()) {
    auto conn = db::open_database(home_ / "data/Corvane/library.db");
    EXPECT_TRUE(conn) << conn.error().chain();
    PlayerParts player = make_player(std::make_shared<cv::player::PacedNullBackend>());
    state_ = std::make_shared<AppState>(cv::core::config::app_config_default(), std::move(*conn),
                                        std::move(player.controller));
    app_ = AppHandle(events_, nullptr);
    app_.manage(state_);
  }

  // Sync commands answer before invoke_router returns.
  Answer run(std::string name, const nlohmann::json& args = nlohmann::json::object()) {
    std::optional<Answer> answer;
    Invocation inv;
    inv.name = std::move(name);
    inv.payload = Payload::from_json(args);
    inv.app = app_;
    inv.reply = Reply(std::make_unique<AnswerSink>(answer));
    EXPECT_TRUE(invoke_router(inv)) << inv.name;
    EXPECT_TRUE(answer) << inv.name;
    return answer.value_or(Answer{false, "\"<no answer>\""});
  }

  // A row for the path; with `create`, a plain file there holding the path itself.
  std::int64_t add_track(const fs::path& path, Tags tags = {}, bool create = true) {
    if (create) cv::test::write_file(path, path.string());
    db::NewTrack t;
    t.path = path.string();
    t.title = tags.title;
    t.artist = tags.artist;
    t.album = tags.album;
    t.album_artist = tags.album_artist;
    t.track_no = tags.track_no;
    t.file_size = tags.file_size;
    t.art_path = tags.art_path;
    t.format = "FLAC";
    auto id = db::upsert_track(*state_->library.lock(), t);
    EXPECT_TRUE(id) << id.error().chain();
    return id.value_or(0);
  }
  void sql(std::string_view text) {
    auto st = state_->library.lock()->execute_batch(text);
    ASSERT_TRUE(st) << st.error().chain();
  }
  std::string track_path(std::int64_t id) {
    auto t = db::track_by_id(*state_->library.lock(), id);
    return t && *t ? (*t)->path : std::string("<none>");
  }
  bool has_row(std::int64_t id) { return track_path(id) != "<none>"; }
  std::vector<organize::OrganizeChange> journal() { return *state_->organize_journal.lock(); }
  void set_config(const std::function<void(cv::core::config::AppConfig&)>& change) {
    change(*state_->config.lock());
  }

  cv::test::TempDir home_;
  cv::test::ScopedHome scoped_;
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
  std::shared_ptr<AppState> state_;
  AppHandle app_;
};

}  // namespace corvane::organize_fixture
