#pragma once
// Album matching against MusicBrainz and front covers from the Cover Art Archive.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/core/records/record.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"
#include "tracks/mb_track_change.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

namespace corvane {

// A release matched to an album: its proposed corrections, and how many tracks it paired.
struct MbMatch {
  CV_MB_MATCH_FIELDS(CV_RECORD_MEMBER)
};

// Async: finds the album's release, pairs its tracks with the local ones by disc and
// position and answers the proposed title and artist corrections. Writes nothing.
cv::Result<MbMatch> mb_match_album(AppState& state, AlbumIdArgs args);

// Async: finds the album's release group, stores its front cover in the artwork folder
// and makes that file the art of the album row and of its tracks; answers what it did.
cv::Result<std::string> mb_lookup_album(const AppHandle& app, AppState& state, AlbumIdArgs args);

}  // namespace corvane

CV_RECORD_JSON_DECLARE(corvane::MbMatch)
