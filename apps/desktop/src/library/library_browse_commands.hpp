/*
 * Sets out the argument records, reply types and functions through which the rest of the
 * application reads the library. Each record is written once as a field list, which
 * CV_COMMAND_ARGS turns into the type a function takes by value. Replies come either as vectors of
 * records or as StreamedTracks, for lists written out while they are read. Every function returns
 * a cv::Result, so an error stays distinct from an empty answer.
 */
#pragma once
// The library's read commands: facets, track lists, searches and duplicates.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "commands/track_replies.hpp"
#include "cv/base/error.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/facets.hpp"
#include "cv/core/db/health.hpp"
#include "cv/core/db/tracks.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/answer_records.hpp"
#include "wire/library_json.hpp"
#include "wire/record_json.hpp"

namespace corvane {

// clang-format off
#define CV_DECADE_ARGS(X)      X(decade, std::uint32_t, "decade")
// An entry gives the member, its type and its quoted name. The quoted name is separate text, so
// renaming the member alone leaves it as it was.
#define CV_FORMAT_ARGS(X)      X(format, std::string,   "format")
// Unsigned, so a limit runs from 0 to 4294967295 and a negative number can't stand for "no limit".
#define CV_TRACK_LIMIT_ARGS(X) X(limit,  std::uint32_t, "limit")
#define CV_TRACK_PAGE_ARGS(X)                                             \
  X(offset, std::uint32_t, "offset")                                      \
  X(limit,  std::uint32_t, "limit")
// Shared by search_tracks and search_advanced, so a change to these fields alters the arguments of
// both.
#define CV_TRACK_SEARCH_ARGS(X)                                           \
  X(query, std::string,   "query")                                        \
  X(limit, std::uint32_t, "limit")
// clang-format on

CV_COMMAND_ARGS(DecadeArgs, CV_DECADE_ARGS)
CV_COMMAND_ARGS(FormatArgs, CV_FORMAT_ARGS)
CV_COMMAND_ARGS(TrackLimitArgs, CV_TRACK_LIMIT_ARGS)
CV_COMMAND_ARGS(TrackPageArgs, CV_TRACK_PAGE_ARGS)
CV_COMMAND_ARGS(TrackSearchArgs, CV_TRACK_SEARCH_ARGS)

struct DuplicateGroup {
  // The members come from the field list that also drives the JSON definition. group_duplicates
  // fills title, artist and tracks by name, so a field added to the list needs filling there too.
  CV_DUPLICATE_GROUP_FIELDS(CV_RECORD_MEMBER)
};

using FacetRows = std::vector<cv::core::db::FacetRow>;

cv::Result<FacetRows> list_genres(AppState& state);
// Thousands of rows: written as they are read, never held as records.
cv::Result<StreamedTracks> genre_tracks(AppState& state, NameArgs args);
cv::Result<FacetRows> list_decades(AppState& state);
cv::Result<std::vector<cv::core::db::Track>> decade_tracks(AppState& state, DecadeArgs args);
cv::Result<FacetRows> list_formats(AppState& state);
cv::Result<std::vector<cv::core::db::Track>> format_tracks(AppState& state, FormatArgs args);
cv::Result<std::vector<cv::core::db::Album>> album_artist_albums(AppState& state, NameArgs args);
cv::Result<std::vector<cv::core::db::Track>> album_artist_tracks(AppState& state, NameArgs args);
cv::Result<std::vector<cv::core::db::Track>> album_tracks(AppState& state, AlbumIdArgs args);
cv::Result<std::vector<cv::core::db::Track>> artist_tracks(AppState& state, ArtistIdArgs args);
// Takes no limit: the whole library is streamed in one reply. all_tracks_paged is the variant that
// takes an offset and a limit.
cv::Result<StreamedTracks> all_tracks(AppState& state);
cv::Result<StreamedTracks> all_tracks_paged(AppState& state, TrackPageArgs args);
cv::Result<StreamedTracks> recently_played(AppState& state, TrackLimitArgs args);
cv::Result<StreamedTracks> recently_added(AppState& state, TrackLimitArgs args);
cv::Result<StreamedTracks> loved_tracks(AppState& state, TrackLimitArgs args);
cv::Result<StreamedTracks> top_rated(AppState& state, TrackLimitArgs args);
cv::Result<StreamedTracks> search_tracks(AppState& state, TrackSearchArgs args);
cv::Result<std::vector<cv::core::db::Track>> search_advanced(AppState& state, TrackSearchArgs args);
// Groups come in ascending order of lower-cased title, then artist, then album, each under the
// spelling of its first row.
cv::Result<std::vector<DuplicateGroup>> duplicates(AppState& state);
cv::Result<cv::core::db::LibraryStats> get_stats(AppState& state);
cv::Result<std::vector<cv::core::db::LibraryIssue>> library_issues(AppState& state);
cv::Result<std::vector<cv::core::db::Album>> list_albums(AppState& state);
cv::Result<std::vector<cv::core::db::Artist>> list_artists(AppState& state);
// Album artists are Artist entries with id 0.
cv::Result<std::vector<cv::core::db::Artist>> list_album_artists(AppState& state);

}  // namespace corvane

// Paired with CV_RECORD_JSON_DEFINE in the source file, which supplies the field list.
CV_RECORD_JSON_DECLARE(corvane::DuplicateGroup)
