#pragma once
// Chat lines: their JSON form, pushing them to the interface, and storing them.

#include <cstdint>
#include <string>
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

// Whole seconds since the epoch on the local clock; 0 before it.
std::int64_t chat_now();

// Stores the line when the settings keep chat history, then emits it with its row id (0 when
// not stored). A failed store is logged and the line still shown. The daemon events `taken`
// (with the time in ms of each) are remembered in the same transaction as the line, so a
// line is never stored twice, and never lost, however the program ends.
void store_and_emit_chat_line(const AppHandle& app, AppState& state, cv::core::db::ChatMessage line,
                              const std::vector<cv::core::db::TakenKey>& taken = {},
                              std::int64_t taken_at_ms = 0);

}  // namespace corvane::chat
