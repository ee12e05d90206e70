/*
 * Runs application commands inside the test process and lets a test read their effects back.
 * PlayerApp builds the player over an output that the test may supply and puts it, with the
 * library, into the state that commands reach through the app handle. A call travels through the
 * router to the command, and the reply comes back through a promise, so the caller blocks until it
 * is there. The test itself moves things on: play_out pulls audio until the track has ended, and
 * tick runs the bridge on the pending player events. What the shell was told is then read from the
 * event log.
 */
#pragma once
// An in-process app for player tests: temporary data and settings folders, a library.db, an
// AppState whose player plays on a test output, and a shell that records every event.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/listeners.hpp"
#include "commands/dispatcher.hpp"
#include "cv/base/json.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/tracks.hpp"
#include "fakes/capture_output.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "player/player_event_bridge.hpp"
#include "player/player_setup.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace corvane::test {

// The mutex lets one thread emit while another reads. Both readers return copies, so nothing a
// test holds points into the list once the lock is released.
class EventLog final : public ShellPort {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }
  // The payloads of one event name, in emission order.
  std::vector<nlohmann::json> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [n, p] : events_)
      if (n == name) out.push_back(nlohmann::json::parse(p));
    return out;
  }
  // The same payloads unparsed, for checks on the exact text, such as key order, which parsing
  // into nlohmann::json loses.
  std::vector<std::string> raw(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [n, p] : events_)
      if (n == name) out.push_back(p);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

struct Answer {
  bool ok = false;
  std::string text;  // the reply body or the error value, as JSON text
  // Throws when the text is not JSON, as with the plain words that call_command gives for an
  // unknown command.
  nlohmann::json json() const { return nlohmann::json::parse(text); }
};

// Refers to the caller's promise without owning it, so the promise must outlive the reply. A
// promise takes one value: a second answer would throw std::future_error.
class AnswerSink final : public ReplySink {
 public:
  explicit AnswerSink(std::promise<Answer>& done) : done_(done) {}
  void resolve(std::string body) override { done_.set_value({true, std::move(body)}); }
  void reject(std::string error) override { done_.set_value({false, std::move(error)}); }

 private:
  std::promise<Answer>& done_;
};

inline Answer call_command(const AppHandle& app, std::string name, std::string_view args = "{}") {
  std::promise<Answer> done;
  auto answer = done.get_future();
  Invocation inv;
  inv.name = std::move(name);
  // Arguments that are not strict JSON become a null payload instead of failing here, so the
  // command itself has to answer them.
  auto value = cv::json::parse_strict(args);
  inv.payload = Payload::from_json(value ? std::move(*value) : nlohmann::json());
  inv.app = app;
  inv.reply = Reply(std::make_unique<AnswerSink>(done));
  // The wait below is reached only when the router has taken the command; an unknown name gets a
  // failure made up here.
  if (!invoke_router(inv)) return {false, "unknown command"};
  return answer.get();
}

class PlayerApp {
 public:
  explicit PlayerApp(std::shared_ptr<cv::player::OutputBackend> out =
                         std::make_shared<cv::player::CaptureBackend>())
      : output(std::move(out)) {
    // These variables belong to the whole process and overwrite earlier values, so the app built
    // last decides the folders. They are set before the player and state are made.
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    auto library = cv::core::db::open_database(home / "library.db");
    if (!library) throw std::runtime_error(library.error().chain());
    // The receiving end of the player's events stays here for tick, while the controller moves
    // into the state.
    PlayerParts parts = make_player(output);
    events = std::move(parts.events);
    state = std::make_shared<AppState>(cv::core::config::app_config_default(), std::move(*library),
                                       std::move(parts.controller));
    add_listeners(*state);
    app.manage(state);
  }

  Answer call(std::string name, std::string_view args = "{}") const {
    return call_command(app, std::move(name), args);
  }

  // A short tone file in `track_folder` and its row.
  std::int64_t add_track(const std::string& stem, double seconds = 0.5,
                         std::optional<std::string> album = {},
                         std::optional<std::string> artist = {},
                         std::optional<std::uint32_t> track_no = {}) {
    cv::test::AudioSpec audio;
    audio.seconds = seconds;
    std::filesystem::create_directories(track_folder);
    auto path = cv::test::make_audio_file(track_folder, stem, audio);
    cv::core::db::NewTrack t;
    t.path = path.string();
    t.title = stem;
    t.album = std::move(album);
    t.artist = std::move(artist);
    t.track_no = track_no;
    t.format = "FLAC";
    // Seconds become whole milliseconds, so the default 0.5 is stored as 500.
    t.duration_ms = static_cast<std::int64_t>(seconds * 1000);
    auto id = cv::core::db::upsert_track(*state->library.lock(), t);
    if (!id) throw std::runtime_error(id.error().chain());
    return *id;
  }

  cv::core::db::Track track(std::int64_t id) const {
    auto t = cv::core::db::track_by_id(*state->library.lock(), id);
    // Two failures end here: the query itself failed, or it worked and found no row.
    if (!t || !*t) throw std::runtime_error("no track " + std::to_string(id));
    return **t;
  }

  void sql(const std::string& text) const {
    auto r = state->library.lock()->execute_batch(text);
    if (!r) throw std::runtime_error(r.error().chain());
  }

  // The cast is unchecked: a test that passes another kind of backend must call neither this nor
  // play_out.
  cv::player::CaptureBackend& capture() const {
    return static_cast<cv::player::CaptureBackend&>(*output);
  }

  // Pulls the capture stream until the playing track has played out.
  void play_out() const {
    // The bound turns a track that never ends into an exception instead of a hanging test.
    for (int guard = 0; guard < 100000; ++guard) {
      {
        // The inner block gives the player back before the pull or the sleep, so other threads can
        // take it between rounds.
        auto player = state->player.lock();
        if (player->engine().is_finished()) return;
      }
      auto stream = capture().last_stream();
      if (!stream || !stream->pull(4096)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("the track never finished");
  }

  // One tick of the player-event bridge.
  void tick() { player_bridge_tick(events, app); }

  // Declared first because track_folder is initialised from it, and because members are destroyed
  // in reverse order: the folder is removed after the members that use it are gone.
  cv::test::TempDir home;
  // Where add_track writes its files.
  std::filesystem::path track_folder = home.path() / "music";
  std::shared_ptr<cv::player::OutputBackend> output;
  std::shared_ptr<EventLog> shell = std::make_shared<EventLog>();
  // Built from `shell`, so it has to be declared after it.
  AppHandle app{shell, nullptr};
  cv::player::PlayerEventReceiver events;
  std::shared_ptr<AppState> state;
};

}  // namespace corvane::test
