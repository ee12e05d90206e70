#include "lastfm/lastfm_requests.hpp"

#include "cv/base/log.hpp"

namespace corvane::lastfm {

// The signed form posts arrive with the Last.fm client; until then a play is only noted.
void lastfm_update_now_playing(const AppHandle&, NowPlayingRequest request) {
  cv::log::debug("corvane_lib::lastfm", "now playing {} - {} (not sent: no Last.fm client yet)",
                 request.artist, request.title);
}

void lastfm_scrobble(const AppHandle&, ScrobbleRequest request) {
  cv::log::debug("corvane_lib::lastfm",
                 "scrobble of track {} at {} (not sent: no Last.fm client yet)", request.item.id,
                 request.started_at);
}

}  // namespace corvane::lastfm
