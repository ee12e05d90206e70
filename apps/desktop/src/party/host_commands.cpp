/*
 * Carries out the host's play, pause, seek, add, remove and reorder actions on a room's party, and
 * the smaller part a guest has in them. Each command looks up the room's entry, checks the role
 * where it matters, and changes the party state under the registry lock. Messages to the room go
 * out after that lock is released, mostly along with an update made from a copy of the state. The
 * player and the registry have separate locks; where both are held, the player's is taken first.
 * Since the registry is unlocked between steps, a party can disappear in the middle of a command,
 * so it is looked up again by id each time.
 */
#include "party/host_commands.hpp"

#include "party/host_playback.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cv/base/runtime.hpp"
#include "cv/core/db/tracks.hpp"
#include "party/party_follow.hpp"
#include "party/party_send.hpp"
#include "party/party_state.hpp"
#include "party/party_update.hpp"
#include "state/command_state.hpp"

namespace corvane::party {

namespace {

using cv::player::Controller;

constexpr std::string_view kNoParty = "no party in this room";
constexpr std::string_view kNotHostPlayback = "only the host controls playback";
constexpr std::string_view kNotHostRemove = "only the host can remove tracks";
constexpr std::string_view kNotHostMove = "only the host can reorder the party queue";
// Used when the room's entry was found but the party's state was gone once the registry was locked
// again.
constexpr std::string_view kVanished = "party vanished";
constexpr std::string_view kNotInLibrary = "this track is not in your library";
constexpr std::string_view kQueueFull = "the party queue is full";
constexpr std::string_view kNotFollowing = "join the party first";

// Returns a copy, so the lock ends with this call. The entry can be out of date by the time the
// caller uses it.
std::optional<RoomParty> room_entry(AppState& state, const std::string& room) {
  auto registry = state.parties.lock();
  auto it = registry->rooms.find(room);
  if (it == registry->rooms.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> current_track_id(const Controller& player) {
  const auto& q = player.queue();
  // The stored index may point past the end of the items, which counts as no current track.
  if (!q.current || *q.current >= q.items.size()) return std::nullopt;
  return q.items[*q.current].id;
}

// The host plays its own copy of the entry, found by title and artist as the guests find
// theirs, so every app plays the same entry whoever added it. Answers the start position:
// the pause position when the paused current entry resumes, else 0.
cv::Result<double> start_entry_here(const AppHandle& app, AppState& state, const PartyTrack& entry,
                                    bool resume) {
  // There are three outcomes: the lookup failed, it worked but found no matching track, or it gave
  // the id of a track in this library.
  auto track = resolve_party_track(state, entry);
  if (!track) return cv::fail(cv::Error(track.error().outermost()));
  if (!*track) return cv::fail(std::string(kNotInLibrary));
  if (resume) {
    auto player = state.player.lock();
    // The party's word that it is paused isn't enough, because the player may hold something else.
    // If the current entry was removed during a pause, the party already points at another entry
    // while the player still has the old track; the new one must then start from 0.
    if (current_track_id(*player) == *track && !player->stopped() && !player->playing()) {
      // Read before playback resumes, so the room hears the exact place of the pause.
      const double paused_at = player->engine().position_secs();
      if (auto resumed = player->toggle(); !resumed)
        return cv::fail(cv::Error(resumed.error().outermost()));
      return paused_at;
    }
  }
  // The player gets this one track alone. The rest of the party queue stays in the party state,
  // and continue_hosted_parties picks what follows.
  if (auto started = play_tracks_locally(app, {**track}, 0); !started)
    return cv::fail(std::move(started.error()));
  return 0.0;
}

// The copy that leaves the registry after a change, at the player's position.
std::optional<PartyState> live_copy(AppState& state, const std::string& party_id) {
  // The player's position is read before the registry is locked. party_pause and party_seek wait
  // for the registry while they hold the player, so waiting for the player with the registry held
  // could deadlock.
  const auto live = live_player_position(state);
  auto registry = state.parties.lock();
  PartyState* party = find_party_state(*registry, party_id);
  if (!party) return std::nullopt;
  return with_live_position(clone_party_state(*party), live);
}

// Both calls get the same copy, so they can't describe two different queues.
void announce_queue(const AppHandle& app, const std::string& room, const PartyState& copy) {
  broadcast_party_sync(app, room, copy);
  emit_party_update(app, room, copy);
}

// A guest's "sync": its own player goes to the party's last known position.
cv::Status catch_up(const AppHandle& app, AppState& state, const RoomParty& entry) {
  // The state is copied so that the registry is unlocked again before the player is touched.
  std::optional<PartyState> copy;
  {
    auto registry = state.parties.lock();
    if (PartyState* party = find_party_state(*registry, entry.party_id))
      copy = clone_party_state(*party);
  }
  if (!copy) return cv::fail(std::string(kVanished));
  if (!copy->following) return cv::fail(std::string(kNotFollowing));
  apply_party_playback(app, *copy, 0.0);
  return {};
}

}  // namespace

// Starts the entry on the host's own player first and changes the party only when that worked, so
// a failed start leaves index, position and playing flag as they were. If entry 2 is paused at
// 73.5 seconds, playing index 2 resumes and sends 73.5; playing index 3 sends 0.
cv::Status host_play(const AppHandle& app, AppState& state, const std::string& room,
                     std::size_t index) {
  auto entry = room_entry(state, room);
  if (!entry) return cv::fail(std::string(kNoParty));
  if (!entry->hosting) return cv::fail(std::string(kNotHostPlayback));

  PartyTrack chosen;
  bool resume = false;
  {
    auto registry = state.parties.lock();
    PartyState* party = find_party_state(*registry, entry->party_id);
    if (!party) return cv::fail(std::string(kVanished));
    if (index >= party->queue.size()) return cv::fail(fmt::format("no track at index {}", index));
    chosen = party->queue[index];
    // Only the current entry of a party that isn't playing can resume. Choosing the entry that is
    // already playing starts it again from 0.
    resume = party->index == index && !party->playing;
  }
  auto position = start_entry_here(app, state, chosen, resume);
  if (!position) return std::unexpected(std::move(position.error()));
  {
    // The registry was unlocked while the player started, so the earlier pointer can't be reused
    // and the party may be gone.
    auto registry = state.parties.lock();
    PartyState* party = find_party_state(*registry, entry->party_id);
    if (!party) return cv::fail(std::string(kVanished));
    party->index = index;
    party->position = *position;
    party->playing = true;
  }
  auto copy = live_copy(state, entry->party_id);
  party_send(app, room, message::Play{entry->party_id, index, *position});
  if (copy) emit_party_update(app, room, *copy);
  return {};
}

cv::Status party_play(const AppHandle& app, AppState& state, PartyIndexArgs args) {
  return host_play(app, state, args.room, args.index);
}

void continue_hosted_parties(const AppHandle& app) {
  // The task holds its own copy of the app handle, because it can outlive the caller's reference.
  app.runtime().spawn([app] {
    auto state = app_state(app);
    if (!state) return;
    // The parties this app hosts that were playing when the host's track ran out.
    std::vector<std::pair<std::string, std::optional<std::size_t>>> next;
    {
      // The rooms are collected first and handled after unlocking, since host_play takes the same
      // lock and other tasks may change the map.
      auto registry = state->parties.lock();
      for (const auto& [room, entry] : registry->rooms) {
        if (!entry.hosting) continue;
        PartyState* party = find_party_state(*registry, entry.party_id);
        if (!party || !party->playing || !party->index) continue;
        // In a queue of three, index 1 leads to 2. Index 2 leads to 3, which is past the end, so
        // the room is listed without an index and its party stops below.
        const std::size_t following = *party->index + 1;
        next.emplace_back(room, following < party->queue.size()
                                    ? std::optional<std::size_t>(following)
                                    : std::nullopt);
      }
    }
    for (const auto& [room, index] : next) {
      if (index && host_play(app, *state, room, *index)) continue;
      // The end of the queue, or an entry this library cannot play: the party stops here,
      // and the room learns it.
      auto entry = room_entry(*state, room);
      if (!entry) continue;
      std::optional<PartyState> copy;
      {
        auto registry = state->parties.lock();
        PartyState* party = find_party_state(*registry, entry->party_id);
        if (!party) continue;
        // The index stays where it is, so the party still points at the entry that ran out.
        party->playing = false;
        copy = clone_party_state(*party);
      }
      party_send(app, room, message::Pause{entry->party_id, copy->position});
      emit_party_update(app, room, *copy);
    }
  });
}

cv::Status party_pause(const AppHandle& app, AppState& state, RoomArgs args) {
  const std::string& room = args.room;
  auto entry = room_entry(state, room);
  if (!entry) return cv::fail(std::string(kNoParty));
  if (!entry->hosting) return cv::fail(std::string(kNotHostPlayback));

  double position = 0.0;
  {
    // Pausing, reading the position and storing it happen under one hold of the player lock, so no
    // other command can move the player in between.
    auto player = state.player.lock();
    player->pause();
    position = player->engine().position_secs();
    auto registry = state.parties.lock();
    PartyState* party = find_party_state(*registry, entry->party_id);
    if (!party) return cv::fail(std::string(kVanished));
    party->playing = false;
    party->position = position;
  }
  party_send(app, room, message::Pause{entry->party_id, position});
  if (auto copy = live_copy(state, entry->party_id)) emit_party_update(app, room, *copy);
  return {};
}

cv::Status party_seek(const AppHandle& app, AppState& state, PartySeekArgs args) {
  const std::string& room = args.room;
  const double position = args.position;
  auto entry = room_entry(state, room);
  if (!entry) return cv::fail(std::string(kNoParty));
  // For a guest the requested position is ignored; the command only brings its player back to the
  // party.
  if (!entry->hosting) return catch_up(app, state, *entry);
  {
    auto player = state.player.lock();
    (void)player->engine().seek(position);
    auto registry = state.parties.lock();
    if (PartyState* party = find_party_state(*registry, entry->party_id))
      party->position = position;
  }
  party_send(app, room, message::Seek{entry->party_id, position});
  return {};
}

cv::Status party_add(const AppHandle& app, AppState& state, PartyAddArgs args) {
  const std::string& room = args.room;
  const std::int64_t track_id = args.track_id;
  auto entry = room_entry(state, room);
  if (!entry) return cv::fail(std::string(kNoParty));

  auto found =
      with_library(state, [&](auto& conn) { return cv::core::db::track_by_id(conn, track_id); });
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return cv::fail("track not found");
  const cv::core::db::Track& t = **found;
  // The length goes from milliseconds to seconds, so 215500 becomes 215.5. A missing artist or
  // album becomes an empty string.
  PartyTrack track{t.title, t.artist.value_or(""), t.album.value_or(""),
                   static_cast<double>(t.duration_ms) / 1000.0, t.id};

  // A guest changes nothing in its own copy of the queue here; it only sends the request.
  if (!entry->hosting) {
    party_send(app, room, message::AddReq{entry->party_id, std::move(track)});
    return {};
  }
  {
    auto registry = state.parties.lock();
    PartyState* party = find_party_state(*registry, entry->party_id);
    if (!party) return cv::fail(std::string(kVanished));
    // The track goes into a clone first, so a refusal for size leaves the real queue untouched.
    PartyState grown = clone_party_state(*party);
    party_push_track(grown, std::move(track));
    // Every app in the room must be able to read the "sync" that carries it.
    if (!party_sync_fits(grown)) return cv::fail(std::string(kQueueFull));
    *party = std::move(grown);
  }
  auto copy = live_copy(state, entry->party_id);
  if (!copy) return cv::fail(std::string(kVanished));
  announce_queue(app, room, *copy);
  return {};
}

cv::Status party_remove(const AppHandle& app, AppState& state, PartyIndexArgs args) {
  const std::string& room = args.room;
  const std::size_t removed = args.index;
  auto entry = room_entry(state, room);
  if (!entry) return cv::fail(std::string(kNoParty));
  if (!entry->hosting) return cv::fail(std::string(kNotHostRemove));

  std::optional<PartyTrack> next;  // the new current entry, when the host must start it
  bool stop_here = false;          // the party has no current entry left
  {
    auto registry = state.parties.lock();
    PartyState* party = find_party_state(*registry, entry->party_id);
    if (!party) return cv::fail(std::string(kVanished));
    // An index past the end removes nothing and isn't an error; the unchanged queue is still
    // announced.
    if (removed < party->queue.size()) {
      const bool was_current = party->index == removed;
      party->queue.erase(party->queue.begin() + static_cast<std::ptrdiff_t>(removed));
      // An entry removed ahead of the current one shifts it down by one: with index 3, removing
      // entry 1 gives index 2, which is still the same track.
      if (party->index && removed <= *party->index && *party->index > 0) --*party->index;
      if (was_current) {
        // The others follow the new current entry from its start, or stop with us.
        party->position = 0.0;
        // This happens when the only entry was removed: the index is 0 and the queue is empty, so
        // there is nothing left to point at.
        if (*party->index >= party->queue.size()) {
          party->index.reset();
          party->playing = false;
          stop_here = true;
        } else if (party->playing) {
          // Only a playing party starts its new current entry at once; a paused one waits for the
          // host to press play.
          next = party->queue[*party->index];
        }
      }
    }
  }
  // The player is started with the registry unlocked. If this library can't play the entry, the
  // party loses its current entry and stops, as with an empty queue.
  if (next && !start_entry_here(app, state, *next, false)) {
    auto registry = state.parties.lock();
    if (PartyState* party = find_party_state(*registry, entry->party_id)) {
      party->index.reset();
      party->playing = false;
    }
    stop_here = true;
  }
  if (stop_here) state.player.lock()->pause();
  auto copy = live_copy(state, entry->party_id);
  if (!copy) return cv::fail(std::string(kVanished));
  announce_queue(app, room, *copy);
  return {};
}

cv::Status party_move(const AppHandle& app, AppState& state, PartyMoveArgs args) {
  const std::string& room = args.room;
  const std::size_t from = args.from;
  const std::size_t to = args.to;
  auto entry = room_entry(state, room);
  if (!entry) return cv::fail(std::string(kNoParty));
  if (!entry->hosting) return cv::fail(std::string(kNotHostMove));
  {
    auto registry = state.parties.lock();
    PartyState* party = find_party_state(*registry, entry->party_id);
    if (!party) return cv::fail(std::string(kVanished));
    auto& q = party->queue;
    // Both indexes refer to the queue before the move, so an empty queue refuses every move.
    if (from >= q.size() || to >= q.size()) return cv::fail("queue index out of range");
    PartyTrack moving = std::move(q[from]);
    q.erase(q.begin() + static_cast<std::ptrdiff_t>(from));
    // After the erase, "to" is the entry's final place, and the last index is then the end of the
    // shortened queue. Moving 0 to 2 in A B C D gives B C A D.
    q.insert(q.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
    // The current entry keeps pointing at the same entry, whatever ids the entries carry.
    if (party->index && *party->index < q.size()) {
      // In that example C was current at index 2; the move passed over it, so the index drops to
      // 1. Moving 3 to 1 instead gives A D B C, and the index rises to 3. The player itself isn't
      // touched.
      std::uint64_t& c = *party->index;
      if (c == from)
        c = to;
      else if (from < c && to >= c)
        --c;
      else if (from > c && to <= c)
        ++c;
    }
  }
  auto copy = live_copy(state, entry->party_id);
  if (!copy) return cv::fail(std::string(kVanished));
  announce_queue(app, room, *copy);
  return {};
}

}  // namespace corvane::party
