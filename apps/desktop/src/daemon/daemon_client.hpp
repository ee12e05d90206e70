#pragma once
// Reaching the running daemon from anywhere in the application: a copy of its client, taken
// under the sidecar lock and used with no lock held.

#include <cstdint>

#include "cv/base/error.hpp"
#include "cv/slsk/client/slsk_client.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::daemon {

inline constexpr const char* kSoulseekNotRunning =
    "Soulseek is not running — connect in Settings first";

// A copy of the running daemon's client, or "Soulseek is not running — connect in Settings
// first".
cv::Result<cv::slsk::SlskClient> slsk_client_or_err(AppState& state);

}  // namespace corvane::daemon
