#pragma once
// Private conversations as the daemon keeps them.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

// Runs as a task: the daemon's conversation list, as received.
void slsk_list_conversations(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
