#pragma once
// Marks on tracks (rating, loved), library matching for search results, and showing a
// track's folder in the file manager.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "library/library_args.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/command_inputs.hpp"

namespace corvane {

struct SlskFileMatch {
  std::string title;
  std::optional<std::string> artist;
};

}  // namespace corvane

// Read as an object only: by its keys, an artist left out or null being none.
CV_INPUT_RECORD(corvane::SlskFileMatch, "SlskFileMatch", CV_SLSK_FILE_MATCH_FIELDS, .arrays = false)

namespace corvane {

// clang-format off
#define CV_TRACK_RATING_ARGS(X)                                           \
  X(id,     std::int64_t,  "id")                                          \
  X(rating, std::uint32_t, "rating")
#define CV_TRACK_LOVED_ARGS(X)                                            \
  X(id,    std::int64_t, "id")                                            \
  X(loved, bool,         "loved")
#define CV_BULK_RATING_ARGS(X)                                            \
  CV_TRACK_IDS_ARGS(X)                                                    \
  X(rating, std::uint32_t, "rating")
#define CV_BULK_LOVED_ARGS(X)                                             \
  CV_TRACK_IDS_ARGS(X)                                                    \
  X(loved, bool, "loved")
#define CV_MATCH_BATCH_ARGS(X) X(files, std::vector<SlskFileMatch>, "files")
// clang-format on
CV_COMMAND_ARGS(TrackRatingArgs, CV_TRACK_RATING_ARGS)
CV_COMMAND_ARGS(TrackLovedArgs, CV_TRACK_LOVED_ARGS)
CV_COMMAND_ARGS(BulkRatingArgs, CV_BULK_RATING_ARGS)
CV_COMMAND_ARGS(BulkLovedArgs, CV_BULK_LOVED_ARGS)
CV_COMMAND_ARGS(MatchBatchArgs, CV_MATCH_BATCH_ARGS)

// The folder that holds the path, as text; the path itself when it has none.
std::string containing_folder(std::string_view path);
// "file://" and the path with every byte outside the URI path characters percent-encoded.
std::string file_uri(std::string_view absolute_path);

cv::Status track_set_rating(AppState& state, TrackRatingArgs args);
cv::Status track_set_loved(AppState& state, TrackLovedArgs args);
// The bulk changes answer the number of ids given.
cv::Result<std::uint64_t> bulk_set_rating(AppState& state, BulkRatingArgs args);
cv::Result<std::uint64_t> bulk_set_loved(AppState& state, BulkLovedArgs args);
cv::Result<std::uint64_t> bulk_delete_from_library(AppState& state, TrackIdsArgs args);
// Whether the library holds each file, in the order given.
cv::Result<std::vector<bool>> library_match_batch(AppState& state, MatchBatchArgs args);
// Opens the folder that holds the path in the file manager.
cv::Status reveal_in_finder(PathArgs args);

}  // namespace corvane
