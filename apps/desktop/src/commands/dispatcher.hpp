#pragma once
// The one command dispatcher: matches a call's name and runs its handler.

#include "host/invocation.hpp"

namespace corvane {

// True when the name is a known command (the call is then answered, now or by a task, or
// with "{name} is not built yet" while its handler is missing);
// false leaves the invocation unanswered for the shell to reject.
bool invoke_router(Invocation& invocation);

// The entry point the shell calls for each command.
inline bool invoke_handler_call_once(Invocation& invocation) {
  return invoke_router(invocation);
}

}  // namespace corvane
