#pragma once
// The configuration's own commands.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

void get_config(Invocation& inv, AppState& state, Args& args);
void get_app_version(Invocation& inv, Args& args);
void set_music_folders(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
