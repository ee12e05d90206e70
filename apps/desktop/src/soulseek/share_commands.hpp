#pragma once
// The other side of sharing: what peers download from us, a peer's shared files, and our
// own shared folders as a tree of the same shape.

#include <optional>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/answer_json.hpp"
#include "wire/soulseek_answers.hpp"

namespace corvane {

// clang-format off
#define CV_CANCEL_UPLOAD_ARGS(X)                                          \
  X(username, std::string, "username")                                    \
  X(id,       std::string, "id")
// clang-format on

CV_COMMAND_ARGS(CancelUploadArgs, CV_CANCEL_UPLOAD_ARGS)

// A peer's listing as the daemon sent it.
using BrowsedShares = wire::Received<std::optional<wire::ShareItem>>;

cv::Result<std::vector<wire::Upload>> slsk_uploads(AppState& state);
cv::Status slsk_cancel_upload(AppState& state, CancelUploadArgs args);
cv::Result<BrowsedShares> slsk_browse(AppState& state, UsernameArgs args);
cv::Result<wire::ShareItem> my_shares(AppState& state);

}  // namespace corvane
