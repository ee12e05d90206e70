#pragma once
// What the user exposes on the Soulseek network, and the local traces they may clear.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

void privacy_check(Invocation& inv, AppState& state, Args& args);
void privacy_ip_check(Invocation& inv, Args& args);
void privacy_vpn_check(Invocation& inv, Args& args);
void purge_chat_history(Invocation& inv, AppState& state, Args& args);
void purge_transfer_history(Invocation& inv, AppState& state, Args& args);

// The interface names of an interface listing that look like VPN tunnels, in order.
std::vector<std::string> vpn_like_interfaces(std::string_view listing);

// The names of the machine's network interfaces (getifaddrs), each once, in its order.
std::vector<std::string> system_interface_names();

// The VPN-like names from the listing program's output or, when that program cannot be
// started, from `interface_names` with the same test.
std::vector<std::string> vpn_interfaces(
    const std::string& listing_program,
    const std::function<std::vector<std::string>()>& interface_names);

}  // namespace corvane
