#pragma once
// The tag editor, stored lyrics and the MusicBrainz apply: tags are written into the files,
// and a detached thread then re-imports them so the rows hold what the files hold.

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <cstdint>
#include <string>

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"
#include "tracks/mb_track_change.hpp"

namespace corvane {

// Record readers: an object by field names, or an array of the values in field order.
cv::Result<std::any> read_tag_write_fields(const nlohmann::json& value);  // TagWriteFields
cv::Result<std::any> read_mb_track_changes(const nlohmann::json& value);  // vector<MbTrackChange>

void tag_editor_load(Invocation& inv, AppState& state, Args& args);
void tag_editor_save(Invocation& inv, AppState& state, Args& args);
void lyrics_get(Invocation& inv, AppState& state, Args& args);
void mb_apply_album(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
