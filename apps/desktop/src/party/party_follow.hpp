#pragma once
// Local playback for parties: the follow step that makes this app's player play its own copy
// of the party's current entry, the loader behind it, and the live position the host reports.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "party/party_registry.hpp"
#include "party/party_state.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::party {

// How far the local player may drift from the party before the follow step seeks.
inline constexpr double kFollowToleranceSecs = 2.0;

// The local library track for a party entry, matched by title and artist (an absent artist
// as ""); none when the library has no such track. The error is the library's.
cv::Result<std::optional<std::int64_t>> resolve_party_track(AppState& state,
                                                            const PartyTrack& entry);

// The follow step. A playing party: the matched track plays (resumed where it paused when it
// is the current entry, else loaded) and is brought within `tolerance` of the party's
// position. A paused party: the local player pauses and nothing is started. Failures end the
// step silently. Takes the library and player locks one after the other, never together.
void apply_party_playback(const AppHandle& app, const PartyState& party,
                          double tolerance = kFollowToleranceSecs);

// The library tracks with these ids (unknown ids skipped) become the play queue and the entry
// at `start` plays. The error texts are the library's or the player's.
cv::Status play_tracks_locally(const AppHandle& app, const std::vector<std::int64_t>& ids,
                               std::size_t start);

// The position of whatever the local player holds; none while it is stopped.
std::optional<double> live_player_position(AppState& state);
// A hosted party's copy carries the player's position instead of the stored one.
PartyState with_live_position(PartyState copy, std::optional<double> live);

}  // namespace corvane::party
