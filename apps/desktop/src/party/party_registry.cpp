/*
 * Keeps the registry's two maps and its list of left parties. A room leads to a party id and the
 * id to a state, so either half can be missing and the lookups answer null. The plain inserts
 * check no bound; make_room_for_party, party_add_member and party_sync_fits do that and have to be
 * asked first. Nothing here locks, so the caller holds the parties lock.
 */
#include "party/party_registry.hpp"

#include <algorithm>
#include <iterator>

#include "cv/base/log.hpp"
#include "host/locked.hpp"
#include "party/party_state.hpp"
#include "state/held_value.hpp"

namespace corvane::party {

namespace {

constexpr std::string_view kLogTarget = "corvane_lib::party";

}  // namespace

PartyState* room_party_state(PartyRegistry& registry, std::string_view room) {
  auto entry = registry.rooms.find(std::string(room));
  if (entry == registry.rooms.end()) return nullptr;
  return find_party_state(registry, entry->second.party_id);
}

// The pointer goes straight into the map: inserting other parties leaves it valid, erasing this
// one does not.
PartyState* find_party_state(PartyRegistry& registry, std::string_view id) {
  auto it = registry.parties.find(std::string(id));
  return it == registry.parties.end() ? nullptr : &it->second;
}

void insert_room_party(PartyRegistry& registry, std::string room, RoomParty entry) {
  registry.rooms.insert_or_assign(std::move(room), std::move(entry));
}

void insert_party_state(PartyRegistry& registry, PartyState state) {
  // The id is copied first because the state that holds it is moved in the same call.
  std::string id = state.id;
  registry.parties.insert_or_assign(std::move(id), std::move(state));
}

void remove_room_party(PartyRegistry& registry, std::string_view room) {
  registry.rooms.erase(std::string(room));
}

void remove_party_state(PartyRegistry& registry, std::string_view id) {
  registry.parties.erase(std::string(id));
}

PartyState clone_party_state(const PartyState& state) {
  return state;
}

bool party_has_member(const PartyState& state, std::string_view member) {
  return std::ranges::find(state.members, member) != state.members.end();
}

// False means either already listed or full; only the full list is logged.
bool party_add_member(PartyState& state, std::string member) {
  if (party_has_member(state, member)) return false;
  if (state.members.size() >= kMaxPartyMembers) {
    cv::log::warn(kLogTarget, "party {} has {} members already; {} is not added", state.id,
                  state.members.size(), member);
    return false;
  }
  state.members.push_back(std::move(member));
  return true;
}

void party_remove_member(PartyState& state, std::string_view member) {
  std::erase(state.members, member);
}

void party_push_track(PartyState& state, PartyTrack track) {
  state.queue.push_back(std::move(track));
}

// The real line is built and measured, so the prefix and JSON escapes count. Exactly 65536 bytes
// still fits, and the cheaper queue count is tested first.
bool party_sync_fits(const PartyState& state) {
  if (state.queue.size() > kMaxPartyQueue) return false;
  const PartyMessage sync =
      message::Sync{state.id, state.queue, state.index, state.position, state.playing};
  return party_line(sync).size() <= kMaxPartyLineBytes;
}

void drop_unnamed_parties(PartyRegistry& registry) {
  // The views point into the strings of registry.rooms, which stays unchanged while parties are
  // erased.
  std::set<std::string_view> named;
  for (const auto& [room, entry] : registry.rooms) named.insert(entry.party_id);
  std::erase_if(registry.parties, [&](const auto& item) {
    return !item.second.is_host && !named.contains(item.first);
  });
}

// With 99 parties nothing is dropped; at 100 the unnamed ones go first, and the count is then
// tested again.
bool make_room_for_party(PartyRegistry& registry) {
  if (registry.parties.size() < kMaxParties) return true;
  drop_unnamed_parties(registry);
  if (registry.parties.size() < kMaxParties) return true;
  cv::log::warn(kLogTarget, "{} parties are known already; a new one is not registered",
                registry.parties.size());
  return false;
}

bool party_was_left(const PartyRegistry& registry, std::string_view id) {
  return std::ranges::any_of(registry.left, [&](const auto& l) { return l.first == id; });
}

void remember_left_party(PartyRegistry& registry, std::string id, std::string room) {
  // An id already listed keeps its first room and its age. An empty id is never stored.
  if (id.empty() || party_was_left(registry, id)) return;
  if (registry.left.size() >= kMaxLeftParties) registry.left.erase(registry.left.begin());
  registry.left.emplace_back(std::move(id), std::move(room));
}

void forget_left_parties(PartyRegistry& registry, std::string_view room) {
  std::erase_if(registry.left, [&](const auto& l) { return l.second == room; });
}

}  // namespace corvane::party

// AppState holds the parties by name (state/held.hpp).
CV_HELD_MADE_HERE(corvane::Locked<corvane::party::PartyRegistry>);
