#pragma once
// How a party leaves the registry for the page: the "party://update" event (keys sorted at
// every level); the party_status reply keeps the keys in declaration order.

#include <optional>
#include <string>
#include <string_view>

#include "host/app_handle.hpp"
#include "party/party_registry.hpp"
#include "party/party_state.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::party {

// {"room":..,"state":..} with the state's keys, and each queue entry's, in byte order; the
// state is null when the party has gone.
std::string party_update_json(std::string_view room, const PartyState* state);
void emit_party_update(const AppHandle& app, std::string_view room, const PartyState& state);
// The room's party has gone.
void emit_party_gone(const AppHandle& app, std::string_view room);

// Our Soulseek name: the one the running daemon is logged in with, else the configured one;
// "" when none is set.
std::string my_party_username(AppState& state);

}  // namespace corvane::party
