#pragma once
// Who hears what another subsystem announces: the one place where subsystems meet.

namespace corvane {

struct AppState;

// Adds every subsystem's listeners to the state's lists; once per state, before the state is
// used (the set-up hook, and any test that builds a state of its own).
void add_listeners(AppState& state);

}  // namespace corvane
