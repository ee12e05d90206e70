#pragma once
// The player-event bridge: a plain thread that advances the queue, reports the position,
// tells the position listeners (the scrobble rule, the host's party position), and hands each
// player message to the event handling.

#include <stop_token>

#include "cv/player/engine/engine.hpp"
#include "cv/player/player_event.hpp"
#include "host/app_handle.hpp"

namespace corvane {

struct AppState;

// Starts the bridge on a plain thread that runs for the life of the program; a thread that
// cannot be started is fatal.
void start_player_event_bridge(cv::player::PlayerEventReceiver events, AppHandle app);

// The thread body: 300 ms, then a tick and 250 ms, until a stop is requested (which only tests do).
void player_event_bridge(cv::player::PlayerEventReceiver events, AppHandle app,
                         std::stop_token stop = {});

// One tick's work, without the sleeps.
void player_bridge_tick(cv::player::PlayerEventReceiver& events, const AppHandle& app);

}  // namespace corvane
