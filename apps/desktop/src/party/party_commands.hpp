#pragma once
// Starting, joining, leaving, ending and reporting listening parties.

#include <optional>
#include <string>
#include <vector>

#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "party/party_json.hpp"
#include "party/party_state.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::party {

// Run as tasks.
cv::Status party_start(const AppHandle& app, AppState& state, RoomArgs args);
cv::Status party_join(const AppHandle& app, AppState& state, RoomArgs args);
cv::Status party_end(const AppHandle& app, RoomArgs args);
// Run in place.
cv::Status party_leave(const AppHandle& app, AppState& state, RoomArgs args);
// The room's party at the player's position; none when the room has no party.
cv::Result<std::optional<PartyState>> party_status(AppState& state, RoomArgs args);
cv::Result<std::vector<std::string>> parties_active(AppState& state);

}  // namespace corvane::party
