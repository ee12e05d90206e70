#pragma once
// The host's position message to one party room.

#include <string>

#include "host/app_handle.hpp"

namespace corvane::party {

// Sends the position message {id, position} to the room as a party chat line; reports nothing back.
void party_position_task(const AppHandle& app, std::string room, std::string party_id,
                         double position_secs);

}  // namespace corvane::party
