#pragma once
// Posting the now-playing line into rooms: the one-off share and the automatic shares of the
// rooms marked for them.

#include <string>
#include <string_view>
#include <vector>

#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::slsk {

// Posts the text into one room; once posted, the line is stored (when the settings keep chat
// history) and shown as "chat://message".
cv::slsk::SlskResult<void> share_now_playing(const AppHandle& app, AppState& state,
                                             const cv::slsk::SlskClient& client,
                                             std::string_view room, std::string_view text);

// The automatic shares of one track change, run as a task by the player bridge: posts the
// text into each room in order; a room whose post fails is skipped. Nothing is posted while
// Soulseek is not running. Reports nothing back.
void room_now_playing_task(const AppHandle& app, std::vector<std::string> rooms, std::string text);

}  // namespace corvane::slsk
