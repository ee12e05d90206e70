#pragma once
// The room directory, joined rooms, joins and leaves, room users and the automatic-join list.
// Every one runs as a task and talks to the daemon.

#include "commands/args.hpp"
#include "host/invocation.hpp"

namespace corvane::chat {

void slsk_rooms_available(Invocation& inv, Args& args);
void slsk_rooms_joined(Invocation& inv, Args& args);
void slsk_join_room(Invocation& inv, Args& args);
void slsk_leave_room(Invocation& inv, Args& args);
void slsk_room_users(Invocation& inv, Args& args);
void set_auto_join_rooms(Invocation& inv, Args& args);

}  // namespace corvane::chat
