#pragma once
// Network searches through the daemon and the history of what was searched.

#include "commands/args.hpp"
#include "host/invocation.hpp"

namespace corvane {

void slsk_search(Invocation& inv, Args& args);
void slsk_search_cancel(Invocation& inv, Args& args);

void search_history(Invocation& inv, Args& args);
void search_saved(Invocation& inv, Args& args);
void search_set_saved(Invocation& inv, Args& args);
void search_delete(Invocation& inv, Args& args);
void search_clear_history(Invocation& inv, Args& args);

}  // namespace corvane
