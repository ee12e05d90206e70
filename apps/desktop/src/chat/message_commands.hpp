#pragma once
// Sending room lines and private messages, and reading one private conversation.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

// Each runs as a task. The two sends answer null, having shown the line (and stored it when
// the settings keep chat history).
void slsk_send_room_message(Invocation& inv, AppState& state, Args& args);
void slsk_send_pm(Invocation& inv, AppState& state, Args& args);
// The daemon's messages with one user, in its order.
void slsk_conversation_messages(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
