#pragma once
// When each Soulseek user was last seen (PeerLastSeen in AppState), in milliseconds since the
// Unix epoch: written whenever a user shows up in search results, a browse or the download
// list; read by the peer statuses.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {
struct AppState;
}

namespace corvane::slsk {

// Users kept at the most: a stream of new names must not grow memory without end. Beyond
// kMaxPeers + kPeerSlack, those seen longest ago go until kMaxPeers are left.
inline constexpr std::size_t kMaxPeers = 10'000;
inline constexpr std::size_t kPeerSlack = 1'000;

// Records the user as seen now; an empty name records nothing.
void touch_recent(AppState& state, std::string_view username);

}  // namespace corvane::slsk
