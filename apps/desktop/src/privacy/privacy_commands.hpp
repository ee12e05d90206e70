#pragma once
// What the user exposes on the Soulseek network, and the local traces they may clear.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"

namespace corvane {

void privacy_check(Invocation& inv, Args& args);
void privacy_ip_check(Invocation& inv, Args& args);
void privacy_vpn_check(Invocation& inv, Args& args);
void purge_chat_history(Invocation& inv, Args& args);
void purge_transfer_history(Invocation& inv, Args& args);

// The interface names of an interface listing that look like VPN tunnels, in order.
std::vector<std::string> vpn_like_interfaces(std::string_view listing);

}  // namespace corvane
