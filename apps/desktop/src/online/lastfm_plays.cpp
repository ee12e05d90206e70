/*
 * Decides when a play is reported to Last.fm. A track change resets the bookkeeping in the shared
 * session, and later player ticks test the position against it until one scrobble is claimed. Both
 * paths copy the keys under the session lock and leave the network to a spawned task.
 */
#include "online/lastfm_plays.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "cv/base/runtime.hpp"
#include "online/lastfm_requests.hpp"
#include "online/lastfm_session.hpp"
#include "state/app_state.hpp"

namespace corvane::lastfm {

double scrobble_threshold_secs(double duration_secs) {
  // 40 s gives 30, 300 s gives 150 and 600 s gives 240. A duration of zero or NaN gives 30.
  return std::min(240.0, std::max(30.0, duration_secs * 0.5));
}

std::uint64_t lastfm_duration_secs(const std::optional<double>& duration) {
  // Written as a negated comparison so that NaN, which compares false with everything, also
  // returns 0.
  if (!duration || !(*duration > 0.0)) return 0;
  // The maximum rounds up to 2^64 as a double, so the test below needs >=: converting 2^64 itself
  // would be undefined.
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  if (*duration >= kMax) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(*duration);
}

void lastfm_track_changed(const AppHandle& app, AppState& state,
                          const cv::player::QueueItem& item) {
  const auto now_ms = static_cast<std::uint64_t>(state.clock.unix_ms());
  NowPlayingRequest request;
  {
    auto session = state.lastfm_session.lock();
    if (!session->has_value()) return;
    auto& s = **session;
    s.current_track_id = item.id;
    s.started_at = static_cast<std::int64_t>(now_ms / 1000);
    s.scrobbled = false;
    request.api_key = s.api_key;
    request.api_secret = s.api_secret;
    request.session_key = s.session_key;
  }
  request.artist = item.artist.value_or("");
  request.title = item.title.value_or("");
  request.album = item.album.value_or("");
  request.duration_secs = lastfm_duration_secs(item.duration);
  app.runtime().spawn([app, request = std::move(request)]() mutable {
    lastfm_update_now_playing(app, std::move(request));
  });
}

void lastfm_scrobble_rule(const AppHandle& app, AppState& state, double position_secs,
                          double duration_secs) {
  ScrobbleRequest request;
  {
    auto session = state.lastfm_session.lock();
    if (!session->has_value()) return;
    auto& s = **session;
    // started_at is empty in a session made by lastfm_login in mid-track, so that play is not
    // scrobbled; the next track change sets it.
    if (s.scrobbled || !s.started_at || position_secs < scrobble_threshold_secs(duration_secs))
      return;
    // Claimed while the lock is still held, so that the next tick cannot send the same play again.
    s.scrobbled = true;
    request.api_key = s.api_key;
    request.api_secret = s.api_secret;
    request.session_key = s.session_key;
    request.started_at = *s.started_at;
  }
  std::optional<cv::player::QueueItem> record = *state.now_playing.lock();
  // Without a record this play is never scrobbled (the flag stays set).
  if (!record) return;
  request.item = std::move(*record);
  app.runtime().spawn(
      [app, request = std::move(request)]() mutable { lastfm_scrobble(app, std::move(request)); });
}

}  // namespace corvane::lastfm
