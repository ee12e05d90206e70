#pragma once
// Posting lines into rooms, and pushing chat lines to the interface.

#include <string>
#include <string_view>

#include "cv/core/db/soulseek.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane::chat {

// The only way a line is posted into a room (typed chat, now-playing shares, party lines).
// Stores nothing and emits nothing: each caller decides that.
cv::slsk::SlskResult<void> send_room_message(const cv::slsk::SlskClient& client,
                                             std::string_view room, std::string_view line);

// The JSON form of a line: the payload of "chat://message" and the element of history replies.
std::string serialize_chat_message(const cv::core::db::ChatMessage& line);

// Sends "chat://message" with the line to every window.
void emit_chat_message(const AppHandle& app, const cv::core::db::ChatMessage& line);

}  // namespace corvane::chat
