#pragma once
// What is done to the party registry (party/party_state.hpp): lookups and changes within its
// bounds, and the parties the user left.

#include <string>
#include <string_view>

#include "party/party_message.hpp"
#include "party/party_state.hpp"

namespace corvane::party {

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
