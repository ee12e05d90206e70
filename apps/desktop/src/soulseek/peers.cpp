#include "soulseek/peers.hpp"

#include <chrono>
#include <string>

#include "app/app_state.hpp"

namespace corvane::slsk {

std::uint64_t unix_millis_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

void touch_recent(AppState& state, std::string_view username) {
  if (username.empty()) return;
  const std::uint64_t now = unix_millis_now();
  (*state.peer_last_seen.lock())[std::string(username)] = now;
}

}  // namespace corvane::slsk
