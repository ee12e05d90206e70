/*
 * Starts, joins, leaves and ends the party in a room, and answers which parties are known here.
 * The shared registry maps rooms to parties, holds each party's state and notes the rooms where a
 * join is still waiting. Commands change it in short locked blocks and send their messages
 * afterwards, so no lock is held while the room is told. Leaving takes one of two ways, depending
 * on whether this app hosts the party.
 */
#include "party/party_commands.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cv/slsk/client/rooms.hpp"
#include "daemon/daemon_client.hpp"
#include "party/party_follow.hpp"
#include "party/party_lifecycle.hpp"
#include "party/party_send.hpp"
#include "party/party_state.hpp"
#include "party/party_update.hpp"
#include "state/command_state.hpp"

namespace corvane::party {

namespace {

constexpr std::string_view kAnnouncement =
    "[party] A listening party just started — join to listen along.";

}  // namespace

cv::Status party_start(const AppHandle& app, AppState& state, RoomArgs args) {
  const std::string& room = args.room;
  // The id comes first, so a failure here leaves the registry unchanged.
  auto id = new_party_id();
  if (!id) return cv::fail("cannot start a party: " + id.error().chain());
  PartyState party;
  party.id = *id;
  party.host = my_party_username(state);
  party.is_host = true;
  {
    auto registry = state.parties.lock();
    // The room's earlier party is not ended, but it no longer drives the player.
    if (PartyState* earlier = room_party_state(*registry, room)) earlier->following = false;
    registry->joining_rooms.erase(room);
    // Runs before the two inserts, so the new party can't be among those dropped.
    if (registry->parties.size() >= kMaxParties) drop_unnamed_parties(*registry);
    insert_room_party(*registry, room, {party.id, true});
    insert_party_state(*registry, party);
  }
  party_send(app, room, message::Create{party.id, party.host});
  emit_party_update(app, room, party);
  // The announcement is a courtesy: without a client it is skipped, a failed send is ignored, and
  // the party runs either way.
  if (auto client = daemon::slsk_client_or_err(state))
    (void)cv::slsk::slskd_send_room_message(*client, room, kAnnouncement);
  return {};
}

cv::Status party_join(const AppHandle& app, AppState& state, RoomArgs args) {
  const std::string& room = args.room;
  const std::string me = my_party_username(state);
  std::optional<PartyState> joined;
  {
    auto registry = state.parties.lock();
    forget_left_parties(*registry, room);
    // One party drives the player at a time.
    for (auto& [id, party] : registry->parties) party.following = false;
    registry->joining_rooms.clear();
    PartyState* party = room_party_state(*registry, room);
    // A known party of another host is followed at once. An unknown one leaves the room marked as
    // joining. A party hosted here gets neither.
    if (party && !party->is_host) {
      party->following = true;
      joined = clone_party_state(*party);
    } else if (!party) {
      registry->joining_rooms.insert(room);
    }
  }
  // Catch up with what is known of the party; the host's answer to "join" brings the rest.
  if (joined) apply_party_playback(app, *joined);
  party_send(app, room, message::Join{"", me});
  return {};
}

cv::Status party_leave(const AppHandle& app, AppState& state, RoomArgs args) {
  const std::string& room = args.room;
  const std::string me = my_party_username(state);
  std::optional<RoomParty> entry;
  {
    auto registry = state.parties.lock();
    if (auto it = registry->rooms.find(room); it != registry->rooms.end()) entry = it->second;
  }
  // A host can't just walk away, so its leave takes the same path as party_end. The lock is
  // already released by then.
  if (entry && entry->hosting) {
    end_party(app, room);
    return {};
  }
  std::string party_id = entry ? entry->party_id : std::string();
  {
    auto registry = state.parties.lock();
    // Cancels a join that is still waiting, even when no party is known for the room.
    registry->joining_rooms.erase(room);
    if (entry) {
      remove_room_party(*registry, room);
      remove_party_state(*registry, party_id);
      remember_left_party(*registry, party_id, room);
    }
  }
  // The notice goes out whether or not an entry was found, and only after the local state is gone.
  spawn_party_leave_notice(app, room, std::move(party_id), me);
  return {};
}

cv::Status party_end(const AppHandle& app, RoomArgs args) {
  end_party(app, args.room);
  return {};
}

cv::Result<std::optional<PartyState>> party_status(AppState& state, RoomArgs args) {
  const std::string& room = args.room;
  // Read before the registry is locked, in the same order as the host commands. A room without a
  // party gives an empty result, not an error.
  const auto live = live_player_position(state);
  std::optional<PartyState> copy;
  {
    auto registry = state.parties.lock();
    if (PartyState* party = room_party_state(*registry, room))
      copy = with_live_position(clone_party_state(*party), live);
  }
  return copy;
}

cv::Result<std::vector<std::string>> parties_active(AppState& state) {
  std::vector<std::string> rooms;
  {
    auto registry = state.parties.lock();
    // Rooms that are only waiting for a join have no entry here and aren't listed.
    for (const auto& [room, entry] : registry->rooms) rooms.push_back(room);
  }
  return rooms;
}

}  // namespace corvane::party
