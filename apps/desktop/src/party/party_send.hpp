#pragma once
// The one way a party message leaves the app: a "[cv-party]" line posted into the room.
// Nothing is queued, retried or reported back: a lost line is simply missed by the others.

#include <string>
#include <string_view>

#include "host/app_handle.hpp"
#include "party/party_message.hpp"
#include "party/party_registry.hpp"
#include "party/party_state.hpp"

namespace corvane::party {

// Posts the message's line into the room; returns at once when no daemon runs. Blocks on the
// post otherwise, with no lock held.
void party_send(const AppHandle& app, std::string_view room, const PartyMessage& message);

// Posts "sync" built from the state as it stands in this copy (queue, index, position,
// playing).
void broadcast_party_sync(const AppHandle& app, std::string_view room, const PartyState& state);
void sync_broadcast_task(const AppHandle& app, std::string room, PartyState state);
// Starts sync_broadcast_task on the runtime without waiting for it.
void spawn_sync_broadcast(const AppHandle& app, std::string room, PartyState state);

}  // namespace corvane::party
