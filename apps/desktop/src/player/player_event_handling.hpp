#pragma once
// What one player message causes once the bridge has taken it off the channel.

#include "cv/player/player_event.hpp"
#include "host/app_handle.hpp"

namespace corvane {

struct AppState;

// For a track change: the now-playing record, the track-change listeners, the play count;
// for the end of the queue, the queue-end listeners; then, for every message,
// "player://event". Runs on the bridge thread without the player lock, holding one lock at a
// time.
void handle_player_event(const AppHandle& app, AppState& state,
                         const cv::player::PlayerEvent& event);

}  // namespace corvane
