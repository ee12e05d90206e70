#pragma once
// The Soulseek users met through transfers and searches: download counts and who was seen
// lately.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "cv/base/error.hpp"
#include "cv/core/db/search_history.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/soulseek_answers.hpp"

namespace corvane {

struct AppState;

// clang-format off
#define CV_PEER_STATUSES_ARGS(X) X(usernames, std::vector<std::string>, "usernames")
// clang-format on

CV_COMMAND_ARGS(PeerStatusesArgs, CV_PEER_STATUSES_ARGS)

cv::Result<std::vector<cv::core::db::PeerDownloads>> slsk_known_peers(AppState& state);
cv::Result<std::vector<wire::PeerStatus>> slsk_peer_statuses(AppState& state,
                                                             PeerStatusesArgs args);

namespace slsk {

// A user seen less than this long ago counts as online.
inline constexpr std::uint64_t kPeerOnlineWindowMs = 300000;

// What slsk_peer_statuses answers at the given time, one entry per name asked, in order.
std::vector<wire::PeerStatus> peer_statuses(AppState& state,
                                            const std::vector<std::string>& usernames,
                                            std::uint64_t now_ms);
// The same as the page receives it.
std::string peer_statuses_json(AppState& state, const std::vector<std::string>& usernames,
                               std::uint64_t now_ms);

}  // namespace slsk

}  // namespace corvane
