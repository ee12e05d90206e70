#pragma once
// The signed-in Last.fm session as AppState keeps it, read from the settings, and the status
// record the page shows.

#include <cstdint>
#include <optional>
#include <string>

#include "cv/core/config/app_config.hpp"
#include "host/app_handle.hpp"
#include "wire/record_json.hpp"

namespace corvane::lastfm {

struct LastfmSession {
  std::string api_key;
  std::string api_secret;
  std::string username;
  std::string session_key;
  // Scrobble bookkeeping of the current play, set on each track change.
  std::optional<std::int64_t> current_track_id;
  std::optional<std::int64_t> started_at;  // Unix seconds
  bool scrobbled = false;
};

struct LastfmStatus {
  bool configured = false;
  bool connected = false;
  std::optional<std::string> username;
};

// A session from the settings when all four values are present (an empty text counts).
std::optional<LastfmSession> session_from_config(const cv::core::config::LastfmConfig& config);

// Takes the lastfm_session lock and, inside it, the config lock.
LastfmStatus lastfm_status_from_state(const AppHandle& app);
// Emits "lastfm://status" with the status to every window; a failed delivery is ignored.
void emit_lastfm_status(const AppHandle& app, const LastfmStatus& status);

}  // namespace corvane::lastfm

CV_RECORD_JSON_DECLARE(corvane::lastfm::LastfmStatus)
