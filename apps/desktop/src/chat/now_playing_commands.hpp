#pragma once
// Posting the track that plays into a room, once.

#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::chat {

// Runs as a task.
cv::Status slsk_share_now_playing(const AppHandle& app, AppState& state, RoomArgs args);

}  // namespace corvane::chat
