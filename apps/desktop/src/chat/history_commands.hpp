#pragma once
// Stored chat lines read back for the chat view, and the rooms' automatic-share marks.

#include "commands/args.hpp"
#include "host/invocation.hpp"

namespace corvane::chat {

void chat_history_room(Invocation& inv, Args& args);
void chat_history_private(Invocation& inv, Args& args);
void chat_private_peers(Invocation& inv, Args& args);
void get_room_auto_share(Invocation& inv, Args& args);
void set_room_auto_share(Invocation& inv, Args& args);

}  // namespace corvane::chat
