#pragma once
// The room directory, joined rooms, joins and leaves, room users and the automatic-join list.
// Every one runs as a task and talks to the daemon.

#include <string>
#include <vector>

#include "chat/chat_records.hpp"
#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/answer_json.hpp"
#include "wire/daemon_documents.hpp"

namespace corvane::chat {

// clang-format off
#define CV_AUTO_JOIN_ROOMS_ARGS(X) X(rooms, std::vector<std::string>, "rooms")
// clang-format on

CV_COMMAND_ARGS(AutoJoinRoomsArgs, CV_AUTO_JOIN_ROOMS_ARGS)

// The daemon's joined rooms (their names) and a room's users, as received.
using JoinedRooms = wire::Received<std::vector<std::string>>;
using RoomUsers = wire::Received<std::vector<wire::RoomUser>>;

cv::Result<std::vector<cv::slsk::RoomInfo>> slsk_rooms_available(AppState& state);
cv::Result<JoinedRooms> slsk_rooms_joined(AppState& state);
cv::Status slsk_join_room(const AppHandle& app, AppState& state, NameArgs args);
cv::Status slsk_leave_room(const AppHandle& app, AppState& state, NameArgs args);
cv::Result<RoomUsers> slsk_room_users(AppState& state, NameArgs args);
cv::Status set_auto_join_rooms(const AppHandle& app, AppState& state, AutoJoinRoomsArgs args);

}  // namespace corvane::chat
