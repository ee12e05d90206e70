#pragma once
// The daemon's event feed, read every 2 s while the start that began it is current. The
// daemon keeps its log across its restarts, so what was taken in is remembered in the
// library: every event is handled once, whichever poller, daemon or program run sees it.

#include <cstdint>

#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::chat {

// Events are read in pages of this many, newest first, until one already taken in.
inline constexpr std::uint32_t kEventPage = 50;

void start_event_poller(const AppHandle& app, std::uint64_t start_generation);

// One pass: reads the feed back to the first event already taken in and handles the others
// oldest first. Whether an event was taken in is told by its id, never by its time stamp; one
// stamped ahead of the clock (set back since) is passed over, and while there is one the
// walk goes on down to the earliest stamp anything new can have. A burst longer than a pass's
// pages is taken in over the next passes, oldest first, from a cursor kept in the feed's
// state (and, after a restart, from what the library remembers); once the daemon's count
// proves wrong, bursts are read by their ids from the newest down. A failed fetch or a
// malformed page changes nothing.
cv::slsk::SlskResult<void> poll_chat_events(const AppHandle& app, AppState& state,
                                            const cv::slsk::SlskClient& client);

}  // namespace corvane::chat
