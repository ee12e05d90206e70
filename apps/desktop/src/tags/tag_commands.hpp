#pragma once
// The tag editor, stored lyrics and the MusicBrainz apply: tags are written into the files,
// and a detached thread then re-imports them so the rows hold what the files hold.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"
#include "tracks/mb_track_change.hpp"
#include "wire/answer_records.hpp"
#include "wire/command_inputs.hpp"
#include "wire/scan_json.hpp"

// An object by field names, or an array of the values in field order that may end early.
CV_INPUT_RECORD(cv::core::library::TagWriteFields, "TagWriteFields", CV_TAG_WRITE_FIELDS,
                .shorter_arrays = true)
// As mb_match_album answers it: an object by field names, or an array of the five values; a
// member left out is told before a wrong one.
CV_INPUT_RECORD(corvane::MbTrackChange, "MbTrackChange", CV_MB_TRACK_CHANGE_FIELDS,
                .missing_first = true)

namespace corvane {

// clang-format off
#define CV_TAG_SAVE_ARGS(X)                                               \
  X(track_id, std::int64_t,                       "trackId")              \
  X(fields,   cv::core::library::TagWriteFields,  "fields")
#define CV_MB_APPLY_ARGS(X) X(changes, std::vector<MbTrackChange>, "changes")
// clang-format on
CV_COMMAND_ARGS(TagSaveArgs, CV_TAG_SAVE_ARGS)
CV_COMMAND_ARGS(MbApplyArgs, CV_MB_APPLY_ARGS)

// The file's tags, its picture's bytes among them.
cv::Result<cv::core::library::FileTags> tag_editor_load(AppState& state, TrackIdArgs args);
cv::Status tag_editor_save(const AppHandle& app, AppState& state, TagSaveArgs args);
cv::Result<std::optional<std::string>> lyrics_get(AppState& state, TrackIdArgs args);
// The number of files written.
cv::Result<std::uint64_t> mb_apply_album(const AppHandle& app, AppState& state, MbApplyArgs args);

}  // namespace corvane
