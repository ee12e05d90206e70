#pragma once
// The one command dispatcher: matches a call's name and runs its entry.

#include "commands/command_entry.hpp"
#include "host/invocation.hpp"

namespace corvane {

// Runs one entry for the call: sync and inline on this thread, async as a task on the
// call's runtime. Returns false only when the entry has no runner (nothing is answered).
bool dispatch_command(const CommandSpec& entry, Invocation& invocation);

// The call for its entry, null when the name is unknown: see invoke_router.
bool route_command(const CommandSpec* entry, Invocation& invocation);

// True when the name is a known command (the call is then answered, now or by a task);
// false leaves the invocation unanswered for the shell to reject. Defined with the table, by
// the wiring (app/command_table.cpp).
bool invoke_router(Invocation& invocation);

// The entry point the shell calls for each command.
inline bool invoke_handler_call_once(Invocation& invocation) {
  return invoke_router(invocation);
}

}  // namespace corvane
