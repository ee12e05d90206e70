#pragma once
// Posting the now-playing line into rooms: the one-off share and the automatic shares of the
// rooms marked for them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cv/player/queue_item.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::slsk {

// Automatic now-playing posts go to a room at most this often.
inline constexpr std::uint64_t kRoomShareIntervalMs = 10'000;

// The chat line that announces an entry.
std::string now_playing_text(const cv::player::QueueItem& item);

// Posts the text into one room; once posted, the line is stored (when the settings keep chat
// history) and shown as "chat://message".
cv::slsk::SlskResult<void> share_now_playing(const AppHandle& app, AppState& state,
                                             const cv::slsk::SlskClient& client,
                                             std::string_view room, std::string_view text);

// A track change: the rooms marked for automatic shares that had none in the last interval
// get the entry's line, posted by room_now_playing_task. A failed read of the marks posts
// nothing, silently.
void share_in_auto_rooms(const AppHandle& app, AppState& state, const cv::player::QueueItem& item);

// The automatic shares of one track change, run as a task: posts the
// text into each room in order; a room whose post fails is skipped. Nothing is posted while
// Soulseek is not running. Reports nothing back.
void room_now_playing_task(const AppHandle& app, std::vector<std::string> rooms, std::string text);

}  // namespace corvane::slsk
