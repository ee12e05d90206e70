#pragma once
// The library scan commands.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

void scan_library(Invocation& inv, AppState& state, Args& args);
void downloads_scan(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
