#pragma once
// What the player tells the parties this app hosts.

#include "host/app_handle.hpp"

namespace corvane::party {

// The host's track ran out: every hosted party that was playing goes on with its next entry,
// or stops (and tells its room) at the end of its queue. Runs as a task; returns at once.
void continue_hosted_parties(const AppHandle& app);

}  // namespace corvane::party
