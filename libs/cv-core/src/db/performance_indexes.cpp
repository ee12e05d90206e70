#include "cv/core/db/performance_indexes.hpp"

#include <array>
#include <string>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"

namespace cv::core::db {

namespace {

struct IndexDef {
  std::string_view name;
  std::string_view columns;
  std::string_view where = {};
  // See kept_through_batches.
  bool batch_keeps = false;
};

// Each one serves a view's query (the query plans were read with EXPLAIN QUERY PLAN). Rows
// with equal sort keys must still come in the order they came without the index (by id, as
// the table is read): an index that ends in its sort key, or a partial one the other
// queries cannot take, keeps them so.
constexpr std::array kIndexes = {
    // Home's recently added: date_added DESC, id DESC is this index read backwards.
    IndexDef{"idx_perf_date_added", "date_added", {}, true},
    // Recently played: the newest plays first, equal times by id.
    IndexDef{"idx_perf_last_played", "last_played DESC", {}, true},
    // The whole list and its pages; also the title match of search results.
    IndexDef{"idx_perf_title_artist", "title, artist"},
    // Top rated and loved, each walked in its own order until the list is full. Partial on
    // the condition each states, so a list that does not state it cannot take them.
    IndexDef{"idx_perf_top_rated", "rating DESC, title COLLATE NOCASE", "rating > 0", true},
    IndexDef{"idx_perf_loved", "title COLLATE NOCASE", "loved = 1", true},
    // Lists by title without regard to case, then artist (smart playlists, search results,
    // the advanced search's walk), each in its whole order, walked until the page is full.
    IndexDef{"idx_perf_title_nocase_artist", "title COLLATE NOCASE, artist"},
    // The total duration without reading the rows.
    IndexDef{"idx_perf_duration", "duration_ms"},
    // The facet counts, each from its covering index.
    IndexDef{"idx_perf_genre_album", "genre, album", "genre IS NOT NULL"},
    // A genre's tracks in album order, the genre tested in the index so only matches are
    // read whole. The id ahead of the genre keeps equal album places in table order.
    IndexDef{"idx_perf_genre_order", "album COLLATE NOCASE, disc_no, track_no, id, genre",
             "genre IS NOT NULL"},
    IndexDef{"idx_perf_year_album", "year, album", "year IS NOT NULL"},
    IndexDef{"idx_perf_format_album", "format, album"},
    // The album, artist and album-artist lists: one index range per row, no table reads.
    IndexDef{"idx_perf_album_cover", "album, artist, art_path, sort_album, duration_ms, year"},
    IndexDef{"idx_perf_artist_cover", "artist, album, sort_artist"},
    IndexDef{"idx_perf_album_artist_cover", "album_artist, album, sort_album_artist",
             "album_artist IS NOT NULL AND album_artist != ''"},
    // The health checks that mostly find nothing: their rows, by id, without a table scan.
    IndexDef{"idx_perf_issue_artist", "id", "artist IS NULL OR artist = ''", true},
    IndexDef{"idx_perf_issue_album", "id", "album IS NULL OR album = ''", true},
    IndexDef{"idx_perf_issue_year", "id", "year IS NULL", true},
    IndexDef{"idx_perf_issue_genre", "id", "genre IS NULL OR genre = ''", true},
    IndexDef{"idx_perf_issue_art", "id", "art_path IS NULL", true},
    IndexDef{"idx_perf_issue_generic", "id",
             "title LIKE 'Track %' OR title LIKE 'Untitled%' OR title LIKE 'Audio Track%'", true},
    // The albums whose tracks name different album artists, from the index alone, and then
    // their tracks by album and id.
    IndexDef{"idx_perf_album_artists", "album, id, album_artist, artist",
             "album IS NOT NULL AND album != ''"},
    // The downloads inbox: its LIKE (ASCII case folded) as a range of this index.
    IndexDef{"idx_perf_path_nocase", "path COLLATE NOCASE"},
    // The moved downloads, newest first; the equality lets the planner take it without
    // statistics (an empty index has none).
    IndexDef{"idx_perf_moved", "moved, date_added", "moved = 1", true},
};

// The track count the statistics were taken at, or none without statistics.
std::optional<std::int64_t> analyzed_track_count(LibraryConnection& conn) {
  auto rows = query_list<std::string>(
      conn, "SELECT stat FROM sqlite_stat1 WHERE tbl = 'tracks' AND idx = 'idx_perf_title_artist'",
      {}, {}, [](const Statement& s) { return col::text(s, 0); });
  if (!rows || rows->empty()) return std::nullopt;
  return std::stoll((*rows)[0]);
}

Result<std::int64_t> track_count(LibraryConnection& conn) {
  auto rows = query_list<std::int64_t>(conn, "SELECT COUNT(*) FROM tracks", {}, {},
                                       [](const Statement& s) { return col::i64(s, 0); });
  if (!rows) return fail(std::move(rows.error()));
  return rows->empty() ? 0 : (*rows)[0];
}

// The statement that makes the index, as sqlite_schema keeps it.
std::string index_sql(const IndexDef& ix) {
  std::string sql =
      "CREATE INDEX " + std::string(ix.name) + " ON tracks(" + std::string(ix.columns) + ")";
  if (!ix.where.empty()) sql += " WHERE " + std::string(ix.where);
  return sql;
}

}  // namespace

std::span<const std::string_view> performance_index_names() {
  static const auto names = [] {
    std::array<std::string_view, kIndexes.size()> out{};
    for (size_t i = 0; i < kIndexes.size(); ++i) out[i] = kIndexes[i].name;
    return out;
  }();
  return names;
}

bool kept_through_batches(std::string_view name) {
  for (const IndexDef& ix : kIndexes)
    if (ix.name == name) return ix.batch_keeps;
  return false;
}

Status ensure_performance_indexes(LibraryConnection& conn) {
  // Copies of others: the party lookup's of idx_perf_title_artist, the (title) one that
  // idx_perf_title_nocase_artist now serves with the order of its lists whole, and the first
  // schema's artist, album and title ones, each the head of a wider index here (a first scan
  // builds its indexes again after its rows, and these were three of fifteen).
  for (const char* copy : {"idx_tracks_title_artist", "idx_perf_title_nocase", "idx_tracks_artist",
                           "idx_tracks_album", "idx_tracks_title"})
    if (auto s = conn.execute_batch("DROP INDEX IF EXISTS " + std::string(copy)); !s)
      return fail(std::move(s.error()).with_context("dropping a duplicate index"));
  bool made = false;
  for (const IndexDef& ix : kIndexes) {
    const std::string sql = index_sql(ix);
    auto stored = query_list<std::string>(
        conn, "SELECT IFNULL(sql, '') FROM sqlite_schema WHERE type = 'index' AND name = ?1",
        std::initializer_list<SqlValue>{ix.name}, {},
        [](const Statement& s) { return col::text(s, 0); });
    if (!stored) return fail(std::move(stored.error()).with_context("checking indexes"));
    if (!stored->empty() && stored->front() == sql) continue;
    // One made otherwise by an earlier version is made again as it is now.
    if (!stored->empty())
      if (auto s = conn.execute_batch("DROP INDEX " + std::string(ix.name)); !s)
        return fail(std::move(s.error()).with_context("dropping index " + std::string(ix.name)));
    if (auto s = conn.execute_batch(sql); !s)
      return fail(std::move(s.error()).with_context("creating index " + std::string(ix.name)));
    made = true;
  }
  // Statistics taken on a small library would steer the planner wrong on a big one.
  auto count = track_count(conn);
  if (!count) return fail(std::move(count.error()).with_context("counting tracks"));
  const auto analyzed = analyzed_track_count(conn);
  const bool stale = !analyzed ? *count > 0 : *count > 2 * *analyzed + 1000;
  if (made || stale) {
    // A bounded sample per index keeps this to a fraction of a second on any library.
    if (auto s = conn.execute_batch("PRAGMA analysis_limit = 1000; ANALYZE"); !s)
      return fail(std::move(s.error()).with_context("analysing the library"));
  }
  return {};
}

}  // namespace cv::core::db
