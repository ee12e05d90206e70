/*
 * Makes the JSON writers of six library records from their field lists, and gives five of them a
 * named function that goes through the shared write_value.
 */
#include "wire/library_json.hpp"

#include "wire/page_records.hpp"
#include "wire/record_json.hpp"

// Each expansion also asserts that a listed type equals the struct member's, so changing one
// without the other stops the build here.
CV_RECORD_JSON_DEFINE(cv::core::db::Album, CV_ALBUM_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::Artist, CV_ARTIST_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::LibraryStats, CV_LIBRARY_STATS_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::FacetRow, CV_FACET_ROW_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::LibraryIssue, CV_LIBRARY_ISSUE_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::PlaylistSummary, CV_PLAYLIST_SUMMARY_FIELDS)

namespace corvane::wire {

namespace db = cv::core::db;

// Keys keep the listed order; an absent artist, year or art_path is written as null, not left out.
void write_album_json(cv::json::Writer& w, const db::Album& a) {
  write_value(w, a);
}

void write_artist_json(cv::json::Writer& w, const db::Artist& a) {
  write_value(w, a);
}

void write_library_stats_json(cv::json::Writer& w, const db::LibraryStats& s) {
  write_value(w, s);
}

void write_facet_row_json(cv::json::Writer& w, const db::FacetRow& row) {
  write_value(w, row);
}

void write_library_issue_json(cv::json::Writer& w, const db::LibraryIssue& issue) {
  write_value(w, issue);
}

}  // namespace corvane::wire
