#pragma once
// The other side of sharing: what peers download from us, a peer's shared files, and our
// own shared folders as a tree of the same shape.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

void slsk_uploads(Invocation& inv, AppState& state, Args& args);
void slsk_cancel_upload(Invocation& inv, AppState& state, Args& args);
void slsk_browse(Invocation& inv, AppState& state, Args& args);
void my_shares(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
