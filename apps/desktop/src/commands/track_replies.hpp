#pragma once
// The track-list reply every library and player list command answers with.

#include <span>
#include <vector>

#include "app/invocation.hpp"
#include "cv/base/error.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/db/tracks.hpp"

namespace corvane {

// "[", each Track object, "]", straight into the writer.
void serialize_track(std::span<const cv::core::db::Track> tracks, cv::json::Writer& out);

// The list, or the failure's outermost text.
void serialize_track_list(Reply& reply, cv::Result<std::vector<cv::core::db::Track>> tracks);

}  // namespace corvane
