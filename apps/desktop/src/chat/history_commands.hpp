#pragma once
// Stored chat lines read back for the chat view, and the rooms' automatic-share marks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/core/db/soulseek.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/chat_json.hpp"

namespace corvane::chat {

// clang-format off
// `before`: the id of the oldest line the page shows, when it asks for the page before it.
#define CV_ROOM_HISTORY_ARGS(X)                         \
  X(room,   std::string,                 "room")        \
  X(limit,  std::uint32_t,               "limit")       \
  X(before, std::optional<std::int64_t>, "before")
#define CV_PRIVATE_HISTORY_ARGS(X)                      \
  X(peer,   std::string,                 "peer")        \
  X(limit,  std::uint32_t,               "limit")       \
  X(before, std::optional<std::int64_t>, "before")
#define CV_ROOM_AUTO_SHARE_ARGS(X)                      \
  X(room,    std::string, "room")                       \
  X(enabled, bool,        "enabled")
// clang-format on

CV_COMMAND_ARGS(RoomHistoryArgs, CV_ROOM_HISTORY_ARGS)
CV_COMMAND_ARGS(PrivateHistoryArgs, CV_PRIVATE_HISTORY_ARGS)
CV_COMMAND_ARGS(RoomAutoShareArgs, CV_ROOM_AUTO_SHARE_ARGS)

using ChatLines = std::vector<cv::core::db::ChatMessage>;

cv::Result<ChatLines> chat_history_room(AppState& state, RoomHistoryArgs args);
cv::Result<ChatLines> chat_history_private(AppState& state, PrivateHistoryArgs args);
cv::Result<std::vector<std::string>> chat_private_peers(AppState& state);
cv::Result<bool> get_room_auto_share(AppState& state, RoomArgs args);
cv::Status set_room_auto_share(AppState& state, RoomAutoShareArgs args);

}  // namespace corvane::chat
