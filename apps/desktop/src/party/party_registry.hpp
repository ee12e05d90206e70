#pragma once
// The parties this app takes part in, as the app keeps them.

#include <cstdint>
#include <map>
#include <string>

namespace corvane::party {

// One party as seen locally; its queue and playback fields come with the party protocol.
struct PartyState {
  std::string id;
  std::string host;
  bool playing = false;  // the party's playback runs
};

struct RoomParty {
  std::string party_id;
  bool hosting = false;
};

struct PartyRegistry {
  std::map<std::string, RoomParty> rooms;     // room -> party
  std::map<std::string, PartyState> parties;  // party id -> state
  std::uint32_t tick = 0;                     // the player-event bridge's step counter
};

}  // namespace corvane::party
