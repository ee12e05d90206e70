#include "wire/library_json.hpp"

namespace corvane::wire {

namespace db = cv::core::db;

void write_album_json(cv::json::Writer& w, const db::Album& a) {
  w.begin_object();
  w.field("id", a.id);
  w.field("title", a.title);
  w.field("artist", a.artist);
  w.field("year", a.year);
  w.field("art_path", a.art_path);
  w.field("track_count", a.track_count);
  w.field("duration_ms", a.duration_ms);
  w.field("is_compilation", a.is_compilation);
  w.field("distinct_artists", a.distinct_artists);
  w.end_object();
}

void write_artist_json(cv::json::Writer& w, const db::Artist& a) {
  w.begin_object();
  w.field("id", a.id);
  w.field("name", a.name);
  w.field("track_count", a.track_count);
  w.field("album_count", a.album_count);
  w.end_object();
}

void write_library_stats_json(cv::json::Writer& w, const db::LibraryStats& s) {
  w.begin_object();
  w.field("track_count", s.track_count);
  w.field("album_count", s.album_count);
  w.field("artist_count", s.artist_count);
  w.field("total_duration_ms", s.total_duration_ms);
  w.end_object();
}

void write_facet_row_json(cv::json::Writer& w, const db::FacetRow& row) {
  w.begin_object();
  w.field("name", row.name);
  w.field("track_count", row.track_count);
  w.field("album_count", row.album_count);
  w.field("is_lossless", row.is_lossless);
  w.end_object();
}

void write_library_issue_json(cv::json::Writer& w, const db::LibraryIssue& issue) {
  w.begin_object();
  w.field("kind", issue.kind);
  w.field("label", issue.label);
  w.field("track_id", issue.track_id);
  w.field("title", issue.title);
  w.field("artist", issue.artist);
  w.field("detail", issue.detail);
  w.end_object();
}

void write_playlist_summary_json(cv::json::Writer& w, const db::PlaylistSummary& p) {
  w.begin_object();
  w.field("id", p.id);
  w.field("name", p.name);
  w.field("is_smart", p.is_smart);
  w.field("rules_json", p.rules_json);
  w.field("created_at", p.created_at);
  w.field("track_count", p.track_count);
  w.end_object();
}

}  // namespace corvane::wire
