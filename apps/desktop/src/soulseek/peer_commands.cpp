/*
 * Reports when named Soulseek users were last seen, out of the peer_last_seen map that
 * touch_recent fills, and reads download counts from the library. The typed command and the JSON
 * form both go through peer_statuses, so they agree for the same names and time.
 */
#include "soulseek/peer_commands.hpp"

#include "cv/base/json_writer.hpp"
#include "cv/core/db/search_history.hpp"
#include "soulseek/peers.hpp"
#include "state/command_state.hpp"
#include "wire/record_json.hpp"

namespace corvane {

namespace slsk {

std::vector<wire::PeerStatus> peer_statuses(AppState& state,
                                            const std::vector<std::string>& usernames,
                                            std::uint64_t now_ms) {
  std::vector<wire::PeerStatus> statuses;
  statuses.reserve(usernames.size());
  auto seen = state.peer_last_seen.lock();
  for (const std::string& name : usernames) {
    auto it = seen->find(name);
    // Zero stands for a name with no entry and yields no elapsed time below.
    const std::uint64_t last = it == seen->end() ? 0 : it->second;
    // A time later than now (the clock was set back) counts as just seen.
    const std::uint64_t elapsed = now_ms > last ? now_ms - last : 0;
    // The window's end is exclusive: with now_ms at 1000000, a user seen at 800000 is online after
    // 200000 ms, while one seen at 700000 has reached 300000 and is not.
    statuses.push_back(
        {last == 0 ? std::nullopt : std::optional(elapsed), elapsed < kPeerOnlineWindowMs, name});
  }
  return statuses;
}

std::string peer_statuses_json(AppState& state, const std::vector<std::string>& usernames,
                               std::uint64_t now_ms) {
  cv::json::Writer w;
  wire::write_value(w, peer_statuses(state, usernames, now_ms));
  return w.take();
}

}  // namespace slsk

cv::Result<std::vector<cv::core::db::PeerDownloads>> slsk_known_peers(AppState& state) {
  return with_library(state, cv::core::db::peer_download_counts);
}

cv::Result<std::vector<wire::PeerStatus>> slsk_peer_statuses(AppState& state,
                                                             PeerStatusesArgs args) {
  return slsk::peer_statuses(state, args.usernames,
                             static_cast<std::uint64_t>(state.clock.unix_ms()));
}

}  // namespace corvane
