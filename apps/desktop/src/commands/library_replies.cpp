/*
 * Gives the library commands one shared way to serialise track lists and answer with them.
 */
#include "commands/library_replies.hpp"

#include "commands/command_state.hpp"
#include "commands/track_replies.hpp"

#include <fmt/format.h>

namespace corvane::library_reply {

// The corvane:: qualifier picks the outer function over this one of the same name.
std::shared_ptr<AppState> state_or_reject(Invocation& inv) { return corvane::state_or_reject(inv); }

void write_tracks(cv::json::Writer& w, const std::vector<cv::core::db::Track>& tracks) {
  serialize_track(tracks, w);
}

void respond_tracks(Reply& reply, const cv::Result<std::vector<cv::core::db::Track>>& result) {
  respond_command_result(reply, result, write_tracks);
}

}  // namespace corvane::library_reply
