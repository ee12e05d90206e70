#include "soulseek/peers.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "state/app_state.hpp"

namespace corvane::slsk {

void touch_recent(AppState& state, std::string_view username) {
  if (username.empty()) return;
  const auto now = static_cast<std::uint64_t>(state.clock.unix_ms());
  auto seen = state.peer_last_seen.lock();
  (*seen)[std::string(username)] = now;
  if (seen->size() <= kMaxPeers + kPeerSlack) return;
  // Pruned in one go once the slack is used up, so each name costs little on average.
  std::vector<std::uint64_t> times;
  times.reserve(seen->size());
  for (const auto& [name, at] : *seen) times.push_back(at);
  auto cut = times.begin() + static_cast<std::ptrdiff_t>(times.size() - kMaxPeers);
  std::nth_element(times.begin(), cut, times.end());
  const std::uint64_t oldest_kept = *cut;
  std::size_t over = seen->size() - kMaxPeers;
  for (auto it = seen->begin(); it != seen->end() && over > 0;) {
    if (it->second < oldest_kept) {
      it = seen->erase(it);
      --over;
    } else {
      ++it;
    }
  }
  // Equal times at the cut: the rest go in map order.
  for (auto it = seen->begin(); it != seen->end() && over > 0;) {
    if (it->second == oldest_kept && it->first != username) {
      it = seen->erase(it);
      --over;
    } else {
      ++it;
    }
  }
}

}  // namespace corvane::slsk
