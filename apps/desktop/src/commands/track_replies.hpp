#pragma once
// The track-list reply every library, playlist and player list command answers with.

#include <span>
#include <utility>
#include <vector>

#include "commands/command_state.hpp"
#include "cv/base/error.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/db/tracks.hpp"
#include "host/invocation.hpp"

namespace corvane {

// "[", each Track object, "]", straight into the writer.
void write_tracks(cv::json::Writer& w, std::span<const cv::core::db::Track> tracks);
// The list, or the failure's outermost text.
void respond_tracks(Reply& reply, const cv::Result<std::vector<cv::core::db::Track>>& tracks);

// Looks the state up, runs the query under the library lock, answers its track list.
template <class Fetch>
void answer_tracks(Invocation& inv, Fetch&& fetch) {
  auto state = state_or_reject(inv);
  if (!state) return;
  respond_tracks(inv.reply, with_library(*state, std::forward<Fetch>(fetch)));
}

}  // namespace corvane
