#include "player/player_event_bridge.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "online/lastfm_requests.hpp"
#include "party/party_position.hpp"
#include "player/player_event_handling.hpp"
#include "state/app_state.hpp"

namespace corvane {

namespace {

using namespace std::chrono_literals;
using cv::player::Controller;

constexpr auto kFirstWait = 300ms;
constexpr auto kTickPause = 250ms;

void auto_advance(Controller& player) {
  if (!player.playing() || !player.engine().is_finished()) return;
  auto next = player.queue().next();
  if (!next) return player.end_queue();
  if (!player.play_index(*next)) {
    cv::log::warn("corvane_lib::player", "auto-advance failed for index {}", *next);
    player.stop();
  }
}

void report_position(Controller& player) {
  if (!player.playing() && player.stopped()) return;
  if (player.position_ticks < std::numeric_limits<std::uint32_t>::max()) ++player.position_ticks;
  if (player.position_ticks < 2) return;
  player.position_ticks = 0;
  player.send(cv::player::Position{player.engine().position_secs(), player.duration()});
}

void scrobble_rule(const AppHandle& app, AppState& state, double position, double duration) {
  lastfm::ScrobbleRequest request;
  {
    auto session = state.lastfm_session.lock();
    if (!session->has_value()) return;
    auto& s = **session;
    if (s.scrobbled || !s.started_at || position < scrobble_threshold_secs(duration)) return;
    s.scrobbled = true;
    request.api_key = s.api_key;
    request.api_secret = s.api_secret;
    request.session_key = s.session_key;
    request.started_at = *s.started_at;
  }
  std::optional<cv::player::QueueItem> record = *state.now_playing.lock();
  // Without a record this play is never scrobbled (the flag stays set).
  if (!record) return;
  request.item = std::move(*record);
  app.runtime().spawn([app, request = std::move(request)]() mutable {
    lastfm::lastfm_scrobble(app, std::move(request));
  });
}

void party_step(const AppHandle& app, AppState& state, const cv::player::Engine& engine) {
  std::vector<std::pair<std::string, std::string>> hosted;  // room, party id
  {
    auto parties = state.parties.lock();
    if (++parties->tick % kPartyStepEvery != 0) return;
    for (const auto& [room, entry] : parties->rooms)
      if (entry.hosting) hosted.emplace_back(room, entry.party_id);
  }
  if (hosted.empty()) return;
  const double position = engine.position_secs();
  for (auto& [room, party_id] : hosted) {
    {
      auto parties = state.parties.lock();
      // A paused party says nothing; neither does one whose state has gone.
      auto it = parties->parties.find(party_id);
      if (it == parties->parties.end() || !it->second.playing) continue;
    }
    app.runtime().spawn(
        [app, room = std::move(room), party_id = std::move(party_id), position]() mutable {
          party::party_position_task(app, std::move(room), std::move(party_id), position);
        });
  }
}

}  // namespace

double scrobble_threshold_secs(double duration_secs) {
  return std::min(240.0, std::max(30.0, duration_secs * 0.5));
}

void player_bridge_tick(cv::player::PlayerEventReceiver& events, const AppHandle& app) {
  auto state = app_state(app);
  if (!state) cv::fatal("state not managed: corvane_lib::AppState");
  {
    auto player = state->player.lock();
    auto_advance(*player);
    report_position(*player);
    const double position = player->engine().position_secs();
    const double duration = player->duration();
    scrobble_rule(app, *state, position, duration);
    party_step(app, *state, player->engine());
  }
  std::vector<cv::player::PlayerEvent> waiting;
  cv::player::PlayerEvent event;
  while (events.try_recv(event) == cv::player::TryRecv::Value) waiting.push_back(std::move(event));
  for (const auto& e : waiting) handle_player_event(app, *state, e);
}

void player_event_bridge(cv::player::PlayerEventReceiver events, AppHandle app,
                         std::stop_token stop) {
  std::this_thread::sleep_for(kFirstWait);
  while (!stop.stop_requested()) {
    player_bridge_tick(events, app);
    std::this_thread::sleep_for(kTickPause);
  }
}

void start_player_event_bridge(cv::player::PlayerEventReceiver events, AppHandle app) {
  try {
    std::thread(player_event_bridge, std::move(events), std::move(app), std::stop_token{}).detach();
  } catch (const std::system_error& e) {
    cv::fatal(std::string("starting the player-event bridge: ") + e.what());
  }
}

}  // namespace corvane
