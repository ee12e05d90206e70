#pragma once
// Sending room lines and private messages, and reading one private conversation.

#include <string>
#include <vector>

#include "chat/chat_records.hpp"
#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/slsk/client/conversations.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

// clang-format off
#define CV_ROOM_LINE_ARGS(X)    CV_NAME_ARGS(X) X(text, std::string, "text")
#define CV_PRIVATE_LINE_ARGS(X) CV_USERNAME_ARGS(X) X(text, std::string, "text")
// clang-format on

CV_COMMAND_ARGS(RoomLineArgs, CV_ROOM_LINE_ARGS)
CV_COMMAND_ARGS(PrivateLineArgs, CV_PRIVATE_LINE_ARGS)

// Each runs as a task. The two sends answer null, having shown the line (and stored it when
// the settings keep chat history).
cv::Status slsk_send_room_message(const AppHandle& app, AppState& state, RoomLineArgs args);
cv::Status slsk_send_pm(const AppHandle& app, AppState& state, PrivateLineArgs args);
// The daemon's messages with one user, in its order.
cv::Result<std::vector<cv::slsk::PrivateMessage>> slsk_conversation_messages(AppState& state,
                                                                             UsernameArgs args);

}  // namespace corvane
