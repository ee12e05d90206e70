#pragma once
// What the user exposes on the Soulseek network, and the local traces they may clear.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/records/record.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

namespace corvane {

// What this app tells the network about its user.
struct PrivacyReport {
  CV_PRIVACY_REPORT_FIELDS(CV_RECORD_MEMBER)
};

cv::Result<PrivacyReport> privacy_check(AppState& state);
// This machine's public address, as the echo service sees it.
cv::Result<std::string> privacy_ip_check();
// The network interfaces that look like VPN tunnels.
cv::Result<std::vector<std::string>> privacy_vpn_check();
// Each answers the number of rows removed.
cv::Result<std::uint64_t> purge_chat_history(AppState& state);
cv::Result<std::uint64_t> purge_transfer_history(AppState& state);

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

CV_RECORD_JSON_DECLARE(corvane::PrivacyReport)
