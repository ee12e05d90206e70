/*
 * A polling loop moves playback along and passes on what the player reports. Each tick works in
 * two stages: under the player lock it advances the queue, sends a position message and announces
 * the position; with that lock released it empties the channel and handles the messages. The
 * receiver moves into the thread, which is its sole reader from then on.
 */
#include "player/player_event_bridge.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cv/base/log.hpp"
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
  // An entry that cannot be opened is stepped past and announced, never a silent stop.
  for (const std::size_t failed : player.advance())
    cv::log::warn("corvane_lib::player", "auto-advance failed for index {}", failed);
}

// Sends on every second counted tick: the counter goes 0 to 1 and returns, then 1 to 2, resets and
// sends, so with a 250 ms pause a position goes out about twice a second. A paused player still
// reports; a stopped one leaves the counter as it is.
void report_position(Controller& player) {
  if (!player.playing() && player.stopped()) return;
  if (player.position_ticks < std::numeric_limits<std::uint32_t>::max()) ++player.position_ticks;
  if (player.position_ticks < 2) return;
  player.position_ticks = 0;
  player.send(cv::player::Position{player.engine().position_secs(), player.duration()});
}

}  // namespace

void player_bridge_tick(cv::player::PlayerEventReceiver& events, const AppHandle& app) {
  auto state = app_state(app);
  if (!state) cv::fatal("state not managed: corvane_lib::AppState");
  {
    // The guard lives to the end of this block, so the advance, the position message and the
    // announced values all belong to one locked view of the player.
    auto player = state->player.lock();
    auto_advance(*player);
    report_position(*player);
    const double position = player->engine().position_secs();
    const double duration = player->duration();
    state->listeners.player_position.announce(app, *state, position, duration);
  }
  // The channel is emptied before the first message is handled, so messages sent while handling
  // runs wait for the next tick and cannot prolong this one.
  std::vector<cv::player::PlayerEvent> waiting;
  cv::player::PlayerEvent event;
  while (events.try_recv(event) == cv::player::TryRecv::Value) waiting.push_back(std::move(event));
  for (const auto& e : waiting) handle_player_event(app, *state, e);
}

void player_event_bridge(cv::player::PlayerEventReceiver events, AppHandle app,
                         std::stop_token stop) {
  std::this_thread::sleep_for(kFirstWait);
  // Stop is looked at only between ticks, so a request made during the pause takes effect when the
  // pause ends.
  while (!stop.stop_requested()) {
    player_bridge_tick(events, app);
    std::this_thread::sleep_for(kTickPause);
  }
}

void start_player_event_bridge(cv::player::PlayerEventReceiver events, AppHandle app) {
  try {
    // A default-made stop token has no stop source and never reports a request, so this detached
    // thread keeps looping.
    std::thread(player_event_bridge, std::move(events), std::move(app), std::stop_token{}).detach();
  } catch (const std::system_error& e) {
    cv::fatal(std::string("starting the player-event bridge: ") + e.what());
  }
}

}  // namespace corvane
