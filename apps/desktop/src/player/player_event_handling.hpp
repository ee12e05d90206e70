#pragma once
// What one player message causes once the bridge has taken it off the channel.

#include <cstdint>
#include <optional>
#include <string>

#include "cv/player/player_event.hpp"
#include "host/app_handle.hpp"

namespace corvane {

struct AppState;

// Automatic now-playing posts go to a room at most this often.
inline constexpr std::uint64_t kRoomShareIntervalMs = 10'000;

// For a track change: the now-playing record, the auto-share posts, the Last.fm now-playing
// request and its bookkeeping, the play count; then, for every message, "player://event".
// Runs on the bridge thread without the player lock, holding one lock at a time.
void handle_player_event(const AppHandle& app, AppState& state,
                         const cv::player::PlayerEvent& event);

// The chat line that announces an entry.
std::string now_playing_text(const cv::player::QueueItem& item);

// The duration Last.fm is sent: whole seconds, 0 when absent, negative or not a number.
std::uint64_t lastfm_duration_secs(const std::optional<double>& duration);

}  // namespace corvane
