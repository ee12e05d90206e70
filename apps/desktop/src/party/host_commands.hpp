#pragma once
// Driving a running party: playback and the queue. All run as tasks; the host alone may
// drive playback and reorder, anyone may add (a guest's add is a request to the host).

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::party {

void party_play(Invocation& inv, AppState& state, Args& args);
void party_pause(Invocation& inv, AppState& state, Args& args);
void party_seek(Invocation& inv, AppState& state, Args& args);
void party_add(Invocation& inv, AppState& state, Args& args);
void party_remove(Invocation& inv, AppState& state, Args& args);
void party_move(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane::party
