#pragma once
// Where incoming party lines go: the event poller hands every room line that begins with
// "[cv-party]" here before it stores and shows it as an ordinary line.

#include <string_view>

#include "host/app_handle.hpp"

namespace corvane::party {

inline constexpr std::string_view kPartyPrefix = "[cv-party]";

// Returns when the line has been handled.
void handle_party_message(const AppHandle& app, std::string_view room, std::string_view sender,
                          std::string_view text);

}  // namespace corvane::party
