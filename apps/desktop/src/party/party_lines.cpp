/*
 * Turns party lines from other users into registry changes, page updates and, for a followed
 * party, player actions. handle_party_message filters and parses a line, then picks one handler by
 * message type. Join, leave and add requests act on a party this app hosts; the other kinds must
 * come from the party's host. Handlers that report a state copy it under the registry lock and
 * emit it after release, so neither the page nor the player is driven with the registry held.
 */
#include "party/party_lines.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "cv/base/log.hpp"
#include "party/party_follow.hpp"
#include "party/party_registry.hpp"
#include "party/party_send.hpp"
#include "party/party_state.hpp"
#include "party/party_update.hpp"
#include "state/app_state.hpp"

namespace corvane::party {

namespace {

using namespace message;

constexpr std::string_view kLogTarget = "corvane_lib::party";
// A host's position line moves a following player only when it is further off than this.
constexpr double kPositionToleranceSecs = 3.0;

// One line from another user, with what every kind needs.
struct Line {
  // These refer to locals of handle_party_message, so a Line must not be kept beyond that call.
  const AppHandle& app;
  AppState& state;
  const std::string& room;
  const std::string& sender;
};

// The state that a line speaking for the host may change: registered, not ours, and from
// its recorded host.
PartyState* hosts_party(PartyRegistry& registry, const std::string& id, const std::string& sender) {
  // The result points at the registry's own state, so it may be used only while the caller holds
  // the registry lock.
  PartyState* party = find_party_state(registry, id);
  if (!party || party->is_host || party->host != sender) return nullptr;
  return party;
}

// The state of the room's party when this app hosts it.
PartyState* our_room_party(PartyRegistry& registry, const std::string& room) {
  auto entry = registry.rooms.find(room);
  if (entry == registry.rooms.end() || !entry->second.hosting) return nullptr;
  return find_party_state(registry, entry->second.party_id);
}

// Whether the room already has a party that a newcomer must not displace.
bool room_is_taken(PartyRegistry& registry, const std::string& room) {
  auto entry = registry.rooms.find(room);
  if (entry == registry.rooms.end()) return false;
  // A guest entry whose party state is gone does not count: the room is free for a newcomer. A
  // hosted entry blocks newcomers even without a state.
  return entry->second.hosting || registry.parties.contains(entry->second.party_id);
}

// A party the user asked to join before it was known here is followed from now on.
void follow_if_joining(PartyRegistry& registry, const std::string& room, PartyState& party) {
  // The erase tests and uses up the request in one step, so one join request makes one party
  // followed and not the next one in the room.
  if (registry.joining_rooms.erase(room) > 0) party.following = true;
}

void on_create(const Line& l, const Create& m) {
  if (m.host != l.sender) return;
  PartyState copy;
  {
    auto registry = l.state.parties.lock();
    // make_room_for_party stands last, so it runs only for a party that passes the other tests. A
    // party the user left, or one already known, is not created again.
    if (party_was_left(*registry, m.id) || room_is_taken(*registry, l.room) ||
        registry->parties.contains(m.id) || !make_room_for_party(*registry))
      return;
    PartyState fresh;
    fresh.id = m.id;
    fresh.host = m.host;
    follow_if_joining(*registry, l.room, fresh);
    insert_room_party(*registry, l.room, {m.id, false});
    insert_party_state(*registry, fresh);
    copy = std::move(fresh);
  }
  emit_party_update(l.app, l.room, copy);
}

void on_join(const Line& l, const Join& m) {
  if (m.member != l.sender) return;
  // Read before the registry is locked, because this call locks the player. on_seek takes the
  // player first and the registry second; the opposite order here could leave two threads waiting
  // for each other.
  const auto live = live_player_position(l.state);
  PartyState copy;
  bool added = false;
  {
    auto registry = l.state.parties.lock();
    PartyState* party = our_room_party(*registry, l.room);
    if (!party) return;
    added = party_add_member(*party, m.member);
    copy = with_live_position(clone_party_state(*party), live);
  }
  emit_party_update(l.app, l.room, copy);
  // A newcomer learns where the party stands without waiting for the next change.
  if (added) spawn_sync_broadcast(l.app, l.room, copy);
}

void on_leave(const Line& l, const Leave& m) {
  if (m.member != l.sender) return;
  const auto live = live_player_position(l.state);
  PartyState copy;
  {
    auto registry = l.state.parties.lock();
    PartyState* party = our_room_party(*registry, l.room);
    if (!party) return;
    party_remove_member(*party, m.member);
    copy = with_live_position(clone_party_state(*party), live);
  }
  emit_party_update(l.app, l.room, copy);
}

void on_add_req(const Line& l, const AddReq& m) {
  const auto live = live_player_position(l.state);
  PartyState copy;
  {
    auto registry = l.state.parties.lock();
    auto entry = registry->rooms.find(l.room);
    if (entry == registry->rooms.end() || !entry->second.hosting || entry->second.party_id != m.id)
      return;
    PartyState* party = find_party_state(*registry, m.id);
    if (!party) return;
    // The track is added to a clone first. If the grown party no longer fits in one sync line,
    // returning leaves the real queue as it was, so the host never holds a queue it cannot send.
    PartyState grown = clone_party_state(*party);
    party_push_track(grown, m.track);
    if (!party_sync_fits(grown)) {
      cv::log::warn(kLogTarget, "the queue of party {} is full; {}'s track is not added", m.id,
                    l.sender);
      return;
    }
    *party = std::move(grown);
    copy = with_live_position(clone_party_state(*party), live);
  }
  spawn_sync_broadcast(l.app, l.room, copy);
  emit_party_update(l.app, l.room, copy);
}

void on_sync(const Line& l, Sync m) {
  if (m.queue.size() > kMaxPartyQueue) {
    cv::log::warn(kLogTarget, "a sync of party {} holds {} entries; the first {} are kept", m.id,
                  m.queue.size(), kMaxPartyQueue);
    // Only the queue is cut. The index is stored as received, and apply_party_playback checks it
    // against the queue before use.
    m.queue.resize(kMaxPartyQueue);
  }
  PartyState copy;
  {
    auto registry = l.state.parties.lock();
    if (party_was_left(*registry, m.id)) return;
    PartyState* party = find_party_state(*registry, m.id);
    // A known party takes syncs from its recorded host alone, and never when this app is the host.
    if (party && (party->is_host || party->host != l.sender)) return;
    if (!party) {
      // An unknown party takes only a room that has none.
      if (room_is_taken(*registry, l.room) || !make_room_for_party(*registry)) return;
      PartyState fresh;
      fresh.id = m.id;
      fresh.host = l.sender;
      insert_party_state(*registry, std::move(fresh));
      insert_room_party(*registry, l.room, {m.id, false});
      // `fresh` was moved into the registry, so the stored state is looked up again; the changes
      // below must reach that one.
      party = find_party_state(*registry, m.id);
      follow_if_joining(*registry, l.room, *party);
    } else if (!registry->rooms.contains(l.room)) {
      // A known party whose room has no entry is linked to the room again; an existing entry is
      // left alone.
      insert_room_party(*registry, l.room, {m.id, false});
    }
    // A sync replaces the whole playback state, so a guest that missed earlier lines is level with
    // the host again. `following` is not part of it and survives.
    party->queue = std::move(m.queue);
    party->index = m.index;
    party->position = m.position;
    party->playing = m.playing;
    copy = clone_party_state(*party);
  }
  emit_party_update(l.app, l.room, copy);
  if (copy.following) apply_party_playback(l.app, copy);
}

void on_play(const Line& l, const Play& m) {
  PartyState copy;
  {
    auto registry = l.state.parties.lock();
    PartyState* party = hosts_party(*registry, m.id, l.sender);
    if (!party) return;
    // Play carries no queue: the index refers to the queue of the last sync, and one past its end
    // starts nothing locally.
    party->index = m.index;
    party->position = m.position;
    party->playing = true;
    copy = clone_party_state(*party);
  }
  emit_party_update(l.app, l.room, copy);
  if (copy.following) apply_party_playback(l.app, copy);
}

void on_pause(const Line& l, const Pause& m) {
  bool following = false;
  {
    auto registry = l.state.parties.lock();
    PartyState* party = hosts_party(*registry, m.id, l.sender);
    if (!party) return;
    party->playing = false;
    party->position = m.position;
    following = party->following;
  }
  // The registry lock is released before the player is locked. The party may vanish in between, so
  // it is looked up again below and the page hears nothing if it is gone.
  if (following) l.state.player.lock()->pause();
  std::optional<PartyState> copy;
  {
    auto registry = l.state.parties.lock();
    if (PartyState* party = find_party_state(*registry, m.id)) copy = clone_party_state(*party);
  }
  if (copy) emit_party_update(l.app, l.room, *copy);
}

void on_seek(const Line& l, const Seek& m) {
  bool following = false;
  {
    auto registry = l.state.parties.lock();
    PartyState* party = hosts_party(*registry, m.id, l.sender);
    if (!party) return;
    following = party->following;
  }
  std::optional<PartyState> copy;
  {
    // Both locks are held together here, player first. Code that holds the registry must therefore
    // not wait for the player.
    auto player = l.state.player.lock();
    // A player still at 0 is not moved, but the new position is recorded and shown all the same.
    if (following && player->engine().position_secs() > 0.0)
      (void)player->engine().seek(m.position);
    auto registry = l.state.parties.lock();
    if (PartyState* party = find_party_state(*registry, m.id)) {
      party->position = m.position;
      copy = clone_party_state(*party);
    }
  }
  if (copy) emit_party_update(l.app, l.room, *copy);
}

void on_position(const Line& l, const Position& m) {
  bool following = false;
  {
    auto registry = l.state.parties.lock();
    PartyState* party = hosts_party(*registry, m.id, l.sender);
    if (!party) return;
    following = party->following;
  }
  if (following) {
    auto player = l.state.player.lock();
    // With the player at 40, a reported 42.5 is within 3 seconds and changes nothing, while 44
    // seeks. A paused player is left alone.
    if (player->playing() &&
        std::abs(player->engine().position_secs() - m.position) > kPositionToleranceSecs)
      (void)player->engine().seek(m.position);
  }
  auto registry = l.state.parties.lock();
  // The position is stored without a page update, unlike the other host lines.
  if (PartyState* party = find_party_state(*registry, m.id)) party->position = m.position;
}

void on_end(const Line& l, const End& m) {
  {
    auto registry = l.state.parties.lock();
    auto entry = registry->rooms.find(l.room);
    // Only the room's current party ends, and only by its host.
    if (entry == registry->rooms.end() || entry->second.party_id != m.id) return;
    // This test needs the stored state, so it comes before the removal.
    if (!hosts_party(*registry, m.id, l.sender)) return;
    remove_party_state(*registry, m.id);
    registry->rooms.erase(entry);
  }
  emit_party_gone(l.app, l.room);
}

}  // namespace

void take_room_line(const AppHandle& app, const RoomLine& line) {
  if (line.message.starts_with(kPartyPrefix))
    handle_party_message(app, line.room, line.username, line.message);
}

void handle_party_message(const AppHandle& app, std::string_view room, std::string_view sender,
                          std::string_view text) {
  // The size is checked before parsing, so an oversized line costs no JSON work.
  if (text.size() > kMaxPartyLineBytes) {
    cv::log::warn(kLogTarget, "a party line of {} bytes from {} in {} is ignored", text.size(),
                  sender, room);
    return;
  }
  auto message = parse_party_message(text);
  if (!message) return;
  auto state = app_state(app);
  if (!state) cv::fatal("state not managed: corvane_lib::AppState");
  // Our own lines come back as echoes; our state is already ahead of them.
  if (sender == my_party_username(*state)) return;

  const std::string room_name(room);
  const std::string sender_name(sender);
  const Line line{app, *state, room_name, sender_name};
  // The last branch takes what is left, which is End. A new message type without its own branch
  // would reach on_end and fail to compile there.
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Create>)
          on_create(line, m);
        else if constexpr (std::is_same_v<M, Join>)
          on_join(line, m);
        else if constexpr (std::is_same_v<M, Leave>)
          on_leave(line, m);
        else if constexpr (std::is_same_v<M, AddReq>)
          on_add_req(line, m);
        else if constexpr (std::is_same_v<M, Sync>)
          on_sync(line, std::move(m));
        else if constexpr (std::is_same_v<M, Play>)
          on_play(line, m);
        else if constexpr (std::is_same_v<M, Pause>)
          on_pause(line, m);
        else if constexpr (std::is_same_v<M, Seek>)
          on_seek(line, m);
        else if constexpr (std::is_same_v<M, Position>)
          on_position(line, m);
        else
          on_end(line, m);
      },
      *message);
}

}  // namespace corvane::party
