#pragma once
// How a command reaches AppState: the registered state, or the shell's missing-state error.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "host/invocation.hpp"
#include "state/app_state.hpp"

namespace corvane {

std::string state_missing_text(std::string_view command);

// The registered state, or null after answering the call with the missing-state error.
std::shared_ptr<AppState> state_or_reject(Invocation& inv);

// Runs fetch(connection) with the library lock held for the call only.
template <class Fetch>
auto with_library(AppState& state, Fetch&& fetch) {
  auto conn = state.library.lock();
  return std::forward<Fetch>(fetch)(*conn);
}

}  // namespace corvane
