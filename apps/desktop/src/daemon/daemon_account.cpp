/*
 * Decides which account name counts as ours from the sidecar record, its one remembered earlier
 * name and, with no sidecar, the settings.
 */
#include "daemon/daemon_account.hpp"

#include <utility>

#include "daemon/sidecar.hpp"
#include "state/app_state.hpp"

namespace corvane::daemon {

std::optional<std::string> daemon_account(AppState& state) {
  {
    auto sidecar = state.sidecar.lock();
    if (sidecar->has_value()) return (*sidecar)->account;
  }
  return state.config.lock()->soulseek.username;
}

bool own_line(AppState& state, std::string_view username, std::int64_t at_ms) {
  if (username.empty()) return false;
  {
    auto sidecar = state.sidecar.lock();
    if (sidecar->has_value()) {
      const auto& earlier = (*sidecar)->earlier_account;
      // With a change learned at 5000, the old name passes here for a line at 5000 but not at
      // 5001.
      if (earlier && earlier->first == username && at_ms <= earlier->second) return true;
    }
  }
  return daemon_account(state) == username;
}

void learn_account(AppState& state, std::uint64_t start_generation, std::string username,
                   std::int64_t now_ms) {
  auto sidecar = state.sidecar.lock();
  if (!sidecar->has_value() || (*sidecar)->start_generation != start_generation) return;
  slsk::Sidecar& daemon = **sidecar;
  if (daemon.account == username) return;
  // The old name is moved out before being overwritten; a further change replaces the remembered
  // pair.
  daemon.earlier_account.emplace(std::move(daemon.account), now_ms);
  daemon.account = std::move(username);
}

}  // namespace corvane::daemon
