#pragma once
// The Soulseek users met through transfers and searches: download counts and who was seen
// lately.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

struct AppState;

void slsk_known_peers(Invocation& inv, AppState& state, Args& args);
void slsk_peer_statuses(Invocation& inv, AppState& state, Args& args);

namespace slsk {

// A user seen less than this long ago counts as online.
inline constexpr std::uint64_t kPeerOnlineWindowMs = 300000;

// The reply of slsk_peer_statuses at the given time, one object per name asked, in order.
std::string peer_statuses_json(AppState& state, const std::vector<std::string>& usernames,
                               std::uint64_t now_ms);

}  // namespace slsk

}  // namespace corvane
