#pragma once
// The room directory, joined rooms, joins and leaves, room users and the automatic-join list.
// Every one runs as a task and talks to the daemon.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::chat {

void slsk_rooms_available(Invocation& inv, AppState& state, Args& args);
void slsk_rooms_joined(Invocation& inv, AppState& state, Args& args);
void slsk_join_room(Invocation& inv, AppState& state, Args& args);
void slsk_leave_room(Invocation& inv, AppState& state, Args& args);
void slsk_room_users(Invocation& inv, AppState& state, Args& args);
void set_auto_join_rooms(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane::chat
