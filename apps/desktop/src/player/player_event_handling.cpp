/*
 * Turns one player message into its effects on the app's state, its listeners and the page. The
 * message is emitted last, after the state and listeners have been dealt with.
 */
#include "player/player_event_handling.hpp"

#include "cv/base/log.hpp"
#include "cv/core/db/tracks.hpp"
#include "host/events.hpp"
#include "state/app_state.hpp"
#include "wire/player_json.hpp"

namespace corvane {

namespace {

// A failed count is only logged, so the message still reaches the page. The library lock is a
// temporary that lasts until record_play has returned.
void count_play(AppState& state, const cv::player::QueueItem& item) {
  auto counted = cv::core::db::record_play(*state.library.lock(), item.id);
  if (!counted)
    cv::log::warn("corvane_lib::player", "record_play failed: {}", counted.error().chain());
}

}  // namespace

void handle_player_event(const AppHandle& app, AppState& state,
                         const cv::player::PlayerEvent& event) {
  // The now-playing record is replaced before the listeners run, and its lock ends with that
  // statement, so a listener can take the lock and finds the new track.
  if (const auto* changed = std::get_if<cv::player::TrackChanged>(&event)) {
    *state.now_playing.lock() = changed->item;
    state.listeners.track_changed.announce(app, state, changed->item);
    count_play(state, changed->item);
  }
  if (std::holds_alternative<cv::player::QueueEnded>(event))
    state.listeners.queue_ended.announce(app);
  app.emit(event::kPlayerEvent, wire::player_event_json(event));
}

}  // namespace corvane
