#pragma once
// Starting, joining, leaving, ending and reporting listening parties.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::party {

// Run as tasks.
void party_start(Invocation& inv, AppState& state, Args& args);
void party_join(Invocation& inv, AppState& state, Args& args);
void party_end(Invocation& inv, Args& args);
// Run in place.
void party_leave(Invocation& inv, AppState& state, Args& args);
void party_status(Invocation& inv, AppState& state, Args& args);
void parties_active(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane::party
