#pragma once
// Where incoming party lines go: of the room lines the event feed announces, those that
// begin with "[cv-party]" are handled here before chat stores and shows them as ordinary lines.

#include <string_view>

#include "host/app_handle.hpp"
#include "state/listeners.hpp"

namespace corvane::party {

inline constexpr std::string_view kPartyPrefix = "[cv-party]";

// A room line of the event feed: a party line is handled, any other left alone.
void take_room_line(const AppHandle& app, const RoomLine& line);

// Returns when the line has been handled.
void handle_party_message(const AppHandle& app, std::string_view room, std::string_view sender,
                          std::string_view text);

}  // namespace corvane::party
