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
#include <utility>
#include <vector>

namespace corvane::party {

// One entry of a party queue, as the registry holds it and party lines carry it.
struct PartyTrack {
  std::string title;
  std::string artist;         // "" when the library has none
  std::string album;          // "" when the library has none
  double duration = 0.0;      // seconds
  std::int64_t track_id = 0;  // in the library of the app that made the entry
  bool operator==(const PartyTrack&) const = default;
};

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

// Left parties remembered at the most; the oldest goes first.
inline constexpr std::size_t kMaxLeftParties = 100;

}  // namespace corvane::party
