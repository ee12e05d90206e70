#pragma once
// Private conversations as the daemon keeps them.

#include "commands/args.hpp"
#include "host/invocation.hpp"

namespace corvane {

// Runs as a task: the daemon's conversation list, as received.
void slsk_list_conversations(Invocation& inv, Args& args);

}  // namespace corvane
