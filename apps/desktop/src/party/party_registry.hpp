#pragma once
// The parties this app knows, as it keeps them: which party each room has, and every party's
// state by id. Behind its own lock in AppState; held only for one lookup and the change that
// follows it, never across a send, a task start, the library or the player.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "party/party_message.hpp"

namespace corvane::party {

// Bounds on what lines from other users can make us keep.
inline constexpr std::size_t kMaxPartyLineBytes = 64 * 1024;
inline constexpr std::size_t kMaxPartyQueue = 1000;
inline constexpr std::size_t kMaxPartyMembers = 500;
inline constexpr std::size_t kMaxParties = 100;

// One party as this app sees it.
struct PartyState {
  std::string id;
  std::string host;                  // Soulseek user name of the host
  std::vector<std::string> members;  // kept on the host only, no duplicates
  std::vector<PartyTrack> queue;
  std::optional<std::uint64_t> index;  // the current entry; may lie outside the queue
  double position = 0.0;               // seconds into the current entry, as last reported
  bool playing = false;
  bool is_host = false;  // set only in the state party_start builds
  // The local player follows this party (the user joined it). Never written out.
  bool following = false;
};

struct RoomParty {
  std::string party_id;
  bool hosting = false;  // this app started the party
};

struct PartyRegistry {
  std::map<std::string, RoomParty> rooms;     // room -> its party
  std::map<std::string, PartyState> parties;  // party id -> state
  std::uint32_t tick = 0;                     // the player-event bridge's step counter
  // Rooms the user joined before their party was known here: the next party registered for
  // such a room is followed.
  std::set<std::string> joining_rooms;
  // Parties the user left or ended as a guest (id, room), oldest first: their lines are
  // ignored until the user joins that room again.
  std::vector<std::pair<std::string, std::string>> left;
};

inline constexpr std::size_t kMaxLeftParties = 100;

// The state of the room's party, or null when the room has none or its id has no state.
PartyState* room_party_state(PartyRegistry& registry, std::string_view room);
PartyState* find_party_state(PartyRegistry& registry, std::string_view id);

void insert_room_party(PartyRegistry& registry, std::string room, RoomParty entry);
void insert_party_state(PartyRegistry& registry, PartyState state);
void remove_room_party(PartyRegistry& registry, std::string_view room);
void remove_party_state(PartyRegistry& registry, std::string_view id);
PartyState clone_party_state(const PartyState& state);

bool party_has_member(const PartyState& state, std::string_view member);
// Appends the member when not listed yet and the list has room; true when it was added.
bool party_add_member(PartyState& state, std::string member);
void party_remove_member(PartyState& state, std::string_view member);
// Appends at the end, leaving the current index alone.
void party_push_track(PartyState& state, PartyTrack track);

// Whether a party line made from this state (its "sync") stays within kMaxPartyLineBytes and
// its queue within kMaxPartyQueue, so every app in the room will read it.
bool party_sync_fits(const PartyState& state);

// Drops the states of other hosts' parties that no room names any more.
void drop_unnamed_parties(PartyRegistry& registry);
// Room for one more party from a room line: drops states no room names when the registry is
// full; false (with a warning) when it stays full.
bool make_room_for_party(PartyRegistry& registry);

// Whether lines of this party id are to be ignored because the user left it.
bool party_was_left(const PartyRegistry& registry, std::string_view id);
void remember_left_party(PartyRegistry& registry, std::string id, std::string room);
// The user joins the room: its parties are no longer ignored.
void forget_left_parties(PartyRegistry& registry, std::string_view room);

}  // namespace corvane::party
