/*
 * Looks up the shared state for a command and, when none is registered, rejects the call with an
 * error naming the command.
 */
#include "state/command_state.hpp"

#include <fmt/format.h>

namespace corvane {

std::string state_missing_text(std::string_view command) {
  return fmt::format("state not managed for field `state` on command `{}`", command);
}

std::shared_ptr<AppState> state_or_reject(Invocation& inv) {
  auto state = app_state(inv.app);
  if (!state) inv.reply.reject_text(state_missing_text(inv.name));
  return state;
}

}  // namespace corvane
