#pragma once
// Chat lines: their JSON form, pushing them to the interface, and storing them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/core/db/chat_events.hpp"
#include "cv/core/db/soulseek.hpp"
#include "host/app_handle.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::chat {

// The JSON form of a line: the payload of "chat://message" and the element of history replies.
std::string serialize_chat_message(const cv::core::db::ChatMessage& line);

// Sends "chat://message" with the line to every window.
void emit_chat_message(const AppHandle& app, const cv::core::db::ChatMessage& line);

// The name the room lines we send are stored under: the configured Soulseek user name as it
// stands (even empty), "me" when none is set.
std::string own_chat_username(AppState& state);

// A line is stored and shown with at most this many bytes of text; a longer one received is
// cut (at a character boundary, marked "…"), a longer one to send is refused.
inline constexpr std::size_t kMaxChatLineBytes = 4096;

// "a chat line holds at most 4096 bytes" when the text is longer, else nothing.
std::optional<std::string> overlong_line(std::string_view text);

// Stores the line when the settings keep chat history, then emits it with its row id (0 when
// not stored). A failed store is logged and the line still shown. The daemon events `taken`
// (with the time in ms of each) are remembered in the same transaction as the line, so a
// line is never stored twice, and never lost, however the program ends.
void store_and_emit_chat_line(const AppHandle& app, AppState& state, cv::core::db::ChatMessage line,
                              const std::vector<cv::core::db::TakenKey>& taken = {},
                              std::int64_t taken_at_ms = 0);

}  // namespace corvane::chat
