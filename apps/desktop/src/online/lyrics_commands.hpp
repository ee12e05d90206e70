#pragma once
// Lyrics from the LRCLIB search endpoint, kept on the track's library row.

#include <optional>
#include <string>

#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

// Async: searches by the track's title and artist, stores the first result's lyrics on the
// row and answers them; null when that result has none (stored lyrics then stay).
cv::Result<std::optional<std::string>> lyrics_fetch(AppState& state, TrackIdArgs args);

}  // namespace corvane
