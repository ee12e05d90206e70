#pragma once
// Network searches through the daemon and the history of what was searched.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

void slsk_search(Invocation& inv, AppState& state, Args& args);
void slsk_search_cancel(Invocation& inv, AppState& state, Args& args);

void search_history(Invocation& inv, AppState& state, Args& args);
void search_saved(Invocation& inv, AppState& state, Args& args);
void search_set_saved(Invocation& inv, AppState& state, Args& args);
void search_delete(Invocation& inv, AppState& state, Args& args);
void search_clear_history(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
