/*
 * Makes this app's player follow a party and supplies the live position a host reports.
 * apply_party_playback turns the party's current entry into a library track id, then pauses,
 * resumes or seeks the player, or hands the id to play_tracks_locally to load it. The library and
 * player locks are taken in separate steps, so a slow query or file read never holds up playback.
 */
#include "party/party_follow.hpp"

#include <cmath>
#include <utility>

#include "cv/core/db/track_match.hpp"
#include "cv/core/db/tracks.hpp"
#include "party/party_state.hpp"
#include "state/app_state.hpp"
#include "tracks/queue_items.hpp"

namespace corvane::party {

namespace {

using cv::player::Controller;

// None both without a current entry and when the index lies past the queue's end.
std::optional<std::int64_t> current_track_id(const Controller& player) {
  const auto& q = player.queue();
  if (!q.current || *q.current >= q.items.size()) return std::nullopt;
  return q.items[*q.current].id;
}

// Only something loaded can seek; a failed seek leaves the player as it was.
void seek_if_off(Controller& player, double target, double tolerance) {
  if (player.stopped()) return;
  // With a tolerance of 2.0 and a target of 60, a player at 58.5 is left alone and one at 57
  // seeks.
  if (std::abs(player.engine().position_secs() - target) > tolerance)
    (void)player.engine().seek(target);
}

}  // namespace

cv::Result<std::optional<std::int64_t>> resolve_party_track(AppState& state,
                                                            const PartyTrack& entry) {
  auto conn = state.library.lock();
  return cv::core::db::match_track(*conn, entry.title, entry.artist);
}

void apply_party_playback(const AppHandle& app, const PartyState& party, double tolerance) {
  auto state = app_state(app);
  if (!state) return;
  std::optional<std::int64_t> track;
  // The index comes from the host's line unchecked, so it is tested here; index 5 in a queue of 3
  // leaves `track` empty.
  if (party.index && *party.index < party.queue.size()) {
    auto found = resolve_party_track(*state, party.queue[*party.index]);
    if (!found) return;
    track = *found;
  }

  if (!party.playing) {
    auto player = state->player.lock();
    player->pause();
    // Two empty optionals compare equal, so `track` is tested first.
    if (track && current_track_id(*player) == track)
      seek_if_off(*player, party.position, tolerance);
    return;
  }
  if (!track) return;
  {
    // This scope must end before play_tracks_locally, which takes the player lock itself.
    auto player = state->player.lock();
    if (current_track_id(*player) == track && !player->stopped()) {
      // The host resumed: go on from where this player paused.
      if (!player->playing() && !player->toggle()) return;
      seek_if_off(*player, party.position, tolerance);
      return;
    }
  }
  if (!play_tracks_locally(app, {*track}, 0)) return;
  auto player = state->player.lock();
  seek_if_off(*player, party.position, tolerance);
}

cv::Status play_tracks_locally(const AppHandle& app, const std::vector<std::int64_t>& ids,
                               std::size_t start) {
  auto state = app_state(app);
  if (!state) return cv::fail("state not managed");
  auto tracks = cv::core::db::tracks_by_ids(*state->library.lock(), ids);
  if (!tracks) return cv::fail(cv::Error(tracks.error().outermost()));
  std::vector<cv::player::QueueItem> items;
  items.reserve(tracks->size());
  for (const auto& t : *tracks) items.push_back(make_queue_item(t));
  // The file is read before the player lock is taken, so the player never waits on the disk.
  std::optional<cv::player::ProbedTrack> probed;
  // If no id was found the list is empty, and nothing is probed for `start` 0.
  if (start < items.size()) probed = cv::player::probe_track(items[start].path);

  auto player = state->player.lock();
  player->set_queue(std::move(items));
  if (auto started = player->play_index(start, std::move(probed)); !started)
    return cv::fail(cv::Error(started.error().outermost()));
  *state->now_playing.lock() = player->queue().items[start];
  return {};
}

std::optional<double> live_player_position(AppState& state) {
  auto player = state.player.lock();
  if (player->stopped()) return std::nullopt;
  return player->engine().position_secs();
}

// Works on its own copy; guests, and parties without a current entry, keep the stored position.
PartyState with_live_position(PartyState copy, std::optional<double> live) {
  if (copy.is_host && live && copy.index) copy.position = *live;
  return copy;
}

}  // namespace corvane::party
