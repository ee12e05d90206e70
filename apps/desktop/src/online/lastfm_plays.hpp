#pragma once
// Last.fm's part in a play: the now-playing request and the scrobble window at a track
// change, and the scrobble once the window is past its threshold.

#include <cstdint>
#include <optional>

#include "cv/player/queue_item.hpp"
#include "host/app_handle.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::lastfm {

// Half the duration, at least 30 s, at most 240 s.
double scrobble_threshold_secs(double duration_secs);

// The duration Last.fm is sent: whole seconds, 0 when absent, negative or not a number.
std::uint64_t lastfm_duration_secs(const std::optional<double>& duration);

// A track change while signed in: opens the scrobble window and sends now-playing as a task.
// Takes the Last.fm lock alone.
void lastfm_track_changed(const AppHandle& app, AppState& state, const cv::player::QueueItem& item);

// The scrobble rule at one player tick: once per window, past the threshold, sends the
// now-playing record as a scrobble task. Runs under the player lock; takes the Last.fm lock,
// then the now_playing lock.
void lastfm_scrobble_rule(const AppHandle& app, AppState& state, double position_secs,
                          double duration_secs);

}  // namespace corvane::lastfm
