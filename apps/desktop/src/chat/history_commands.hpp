#pragma once
// Stored chat lines read back for the chat view, and the rooms' automatic-share marks.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::chat {

void chat_history_room(Invocation& inv, AppState& state, Args& args);
void chat_history_private(Invocation& inv, AppState& state, Args& args);
void chat_private_peers(Invocation& inv, AppState& state, Args& args);
void get_room_auto_share(Invocation& inv, AppState& state, Args& args);
void set_room_auto_share(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane::chat
