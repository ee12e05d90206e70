#pragma once
// The signed-in Last.fm session as AppState keeps it.

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace corvane::lastfm
