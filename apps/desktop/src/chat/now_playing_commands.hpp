#pragma once
// Posting the track that plays into a room, once.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::chat {

// Runs as a task.
void slsk_share_now_playing(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane::chat
