#pragma once
// The two Last.fm requests a play causes, started as tasks and never awaited.

#include <cstdint>
#include <string>

#include "cv/player/queue_item.hpp"
#include "host/app_handle.hpp"
#include "online/lastfm_params.hpp"

namespace corvane::lastfm {

struct NowPlayingRequest {
  std::string artist;  // "" when absent
  std::string title;
  std::string album;
  std::uint64_t duration_secs = 0;
  std::string api_key;
  std::string session_key;
  std::string api_secret;
};

struct ScrobbleRequest {
  std::string api_key;
  std::string api_secret;
  std::string session_key;
  std::int64_t started_at = 0;  // Unix seconds: the scrobble's timestamp
  cv::player::QueueItem item;
};

// The signed parameters of each request, "api_sig" and "format" included.
LastfmParams now_playing_params(const NowPlayingRequest& request);
LastfmParams scrobble_params(const ScrobbleRequest& request);

// track.updateNowPlaying; reports nothing back.
void lastfm_update_now_playing(const AppHandle& app, NowPlayingRequest request);
// track.scrobble; a failure is logged at WARN ("last.fm scrobble failed: {chain}"), a reply
// at INFO ("last.fm scrobble for {title}" with scrobble_accepted); nothing is retried.
void lastfm_scrobble(const AppHandle& app, ScrobbleRequest request);

}  // namespace corvane::lastfm
