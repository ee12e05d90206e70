#pragma once
// The daemon's event feed, read every 2 s while the start that began it is current.

#include <cstdint>

#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::chat {

// The newest page of the feed, as every pass asks for it.
inline constexpr const char* kEventsPath = "/api/v0/events?offset=0&limit=50";

void start_event_poller(const AppHandle& app, std::uint64_t start_generation);

// One pass: fetches the newest page and handles its events not seen before, oldest first.
// A failed fetch or a malformed page changes nothing.
cv::slsk::SlskResult<void> poll_chat_events(const AppHandle& app, AppState& state,
                                            const cv::slsk::SlskClient& client);

}  // namespace corvane::chat
