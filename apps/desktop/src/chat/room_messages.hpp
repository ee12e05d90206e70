#pragma once
// Posting lines into rooms, and pushing chat lines to the interface.

#include <cstdint>
#include <string>
#include <string_view>

#include "cv/core/db/soulseek.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::chat {

// The only way a line is posted into a room (typed chat, now-playing shares, party lines).
// Stores nothing and emits nothing: each caller decides that.
cv::slsk::SlskResult<void> send_room_message(const cv::slsk::SlskClient& client,
                                             std::string_view room, std::string_view line);

// The JSON form of a line: the payload of "chat://message" and the element of history replies.
std::string serialize_chat_message(const cv::core::db::ChatMessage& line);

// Sends "chat://message" with the line to every window.
void emit_chat_message(const AppHandle& app, const cv::core::db::ChatMessage& line);

// The name the room lines we send are stored under: the configured Soulseek user name as it
// stands (even empty), "me" when none is set.
std::string own_chat_username(AppState& state);

// Whole seconds since the epoch on the local clock; 0 before it.
std::int64_t chat_now();

// Stores the line when the settings keep chat history, then emits it with its row id (0 when
// not stored). A failed store is logged and the line still shown.
void store_and_emit_chat_line(const AppHandle& app, AppState& state,
                              cv::core::db::ChatMessage line);

}  // namespace corvane::chat
