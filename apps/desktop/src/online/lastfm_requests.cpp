/*
 * Builds and sends the two requests a play causes. Each parameter function fills a map from its
 * request and signs it last; the matching send function posts that map through lastfm_post and
 * drops or logs the outcome.
 */
#include "online/lastfm_requests.hpp"

#include <string>

#include "cv/base/log.hpp"
#include "online/lastfm_client.hpp"

namespace corvane::lastfm {

namespace {

constexpr const char* kTarget = "corvane_lib::lastfm";

}  // namespace

LastfmParams now_playing_params(const NowPlayingRequest& request) {
  LastfmParams params{
      {"method", "track.updateNowPlaying"},
      {"artist", request.artist},
      {"track", request.title},
      {"album", request.album},
      {"duration", std::to_string(request.duration_secs)},
      {"api_key", request.api_key},
      {"sk", request.session_key},
  };
  // Signing has to follow the last parameter, because anything added later would not be covered by
  // the signature. The secret itself enters only the signature and is not a parameter.
  sign_and_finish(params, request.api_secret);
  return params;
}

LastfmParams scrobble_params(const ScrobbleRequest& request) {
  LastfmParams params{
      {"method", "track.scrobble"},
      {"artist", request.item.artist.value_or("")},
      {"track", request.item.title.value_or("")},
      {"album", request.item.album.value_or("")},
      {"timestamp", std::to_string(request.started_at)},
      {"api_key", request.api_key},
      {"sk", request.session_key},
  };
  sign_and_finish(params, request.api_secret);
  return params;
}

void lastfm_update_now_playing(const AppHandle&, NowPlayingRequest request) {
  // The reply and any failure are dropped without a trace.
  (void)lastfm_post(now_playing_params(request));
}

void lastfm_scrobble(const AppHandle&, ScrobbleRequest request) {
  auto reply = lastfm_post(scrobble_params(request));
  // The reply holds a value only past this return, so scrobble_accepted below must not run for a
  // failure.
  if (!reply) {
    cv::log::warn(kTarget, "last.fm scrobble failed: {}", reply.error().chain());
    return;
  }
  // Not retried either way: an ignored scrobble is only noted.
  cv::log::info(kTarget, "last.fm scrobble for {} scrobble_accepted={}",
                request.item.title.value_or(""), scrobble_accepted(*reply));
}

}  // namespace corvane::lastfm
