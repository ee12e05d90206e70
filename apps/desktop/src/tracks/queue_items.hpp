#pragma once
// Library rows as queue entries: the player knows nothing of the database.

#include "cv/core/db/tracks.hpp"
#include "cv/player/queue_item.hpp"

namespace corvane {

// Library entries never carry a null artist or album: absent becomes "".
cv::player::QueueItem make_queue_item(const cv::core::db::Track& track);

}  // namespace corvane
