#pragma once
// The host's position message to its party rooms, every kPartyStepEvery player ticks.

#include <cstdint>
#include <string>

#include "host/app_handle.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::party {

inline constexpr std::uint32_t kPartyStepEvery = 20;

// One player tick: every kPartyStepEvery-th sends the position to each hosted party that
// plays, one task a room. Runs under the player lock; takes the parties lock.
void party_position_step(const AppHandle& app, AppState& state, double position_secs);

// Sends the position message {id, position} to the room as a party chat line; reports nothing back.
void party_position_task(const AppHandle& app, std::string room, std::string party_id,
                         double position_secs);

}  // namespace corvane::party
