#pragma once
// The library's records as the page receives them.

#include "cv/base/json_writer.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/facets.hpp"
#include "cv/core/db/health.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "wire/record_json.hpp"

namespace corvane::wire {

void write_album_json(cv::json::Writer& w, const cv::core::db::Album& a);
void write_artist_json(cv::json::Writer& w, const cv::core::db::Artist& a);
void write_library_stats_json(cv::json::Writer& w, const cv::core::db::LibraryStats& s);
void write_facet_row_json(cv::json::Writer& w, const cv::core::db::FacetRow& row);
void write_library_issue_json(cv::json::Writer& w, const cv::core::db::LibraryIssue& issue);
// Every field of the track's list, keyed by its column name, in column order.
void write_track_json(cv::json::Writer& w, const cv::core::db::Track& t);
// The same object from a row read in place.
void write_track_json(cv::json::Writer& w, const cv::core::db::TrackView& t);
// The same with the keys in ascending byte order, as a generic document writes them.
void write_track_json_sorted(cv::json::Writer& w, const cv::core::db::Track& t);

}  // namespace corvane::wire

template <>
struct corvane::wire::JsonWriter<cv::core::db::Track> {
  static void write(cv::json::Writer& w, const cv::core::db::Track& t) { write_track_json(w, t); }
  static void write_sorted(cv::json::Writer& w, const cv::core::db::Track& t) {
    write_track_json_sorted(w, t);
  }
};

// The library's records as commands answer them (wire/answer_json.hpp).
CV_RECORD_JSON_DECLARE(cv::core::db::Album)
CV_RECORD_JSON_DECLARE(cv::core::db::Artist)
CV_RECORD_JSON_DECLARE(cv::core::db::LibraryStats)
CV_RECORD_JSON_DECLARE(cv::core::db::FacetRow)
CV_RECORD_JSON_DECLARE(cv::core::db::LibraryIssue)
CV_RECORD_JSON_DECLARE(cv::core::db::PlaylistSummary)
