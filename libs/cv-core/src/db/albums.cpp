/*
 * Reads and edits albums and artists in the SQLite library, and computes its totals. List queries
 * go through query_list and single-row lookups through query_one, each with a reader that takes
 * columns by position, so a SELECT and its reader have to change together. Tracks are tied to
 * albums and artists by title and name, not by id, which is why the counts come from text joins
 * and why a rename also has to update the tracks. Failures come back as results, mostly with a
 * short text saying which step failed.
 */
#include "cv/core/db/albums.hpp"

#include <fmt/format.h>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "row_reader.hpp"
#include "text_case.hpp"

namespace cv::core::db {

namespace {

using detail::i64_as_u64;
using detail::RowReader;

// Expects eight columns in exactly this order; both album list queries select them so, and another
// statement passed to next_album_row must do the same.
Result<Album> read_album_row(const Statement& s) {
  Album a;
  RowReader row(s);
  row.read(a.id, col::i64, 0);
  row.read(a.title, col::text, 1);
  row.read(a.artist, col::opt_text, 2);
  row.read(a.year, col::opt_u32, 3);
  row.read(a.art_path, col::opt_text, 4);
  row.read(a.track_count, col::u32, 5);
  row.read(a.duration_ms, i64_as_u64, 6);
  row.read(a.distinct_artists, col::u32, 7);
  // Derived after the reads, as it needs two of them. An album by "Various Artists" counts even
  // with one track artist, and an album without an artist counts once its tracks name two
  // different ones.
  a.is_compilation = is_various_artists(a.artist) || a.distinct_artists >= 2;
  return row.finish(std::move(a));
}

Result<Artist> read_artist(const Statement& s) {
  Artist a;
  RowReader row(s);
  row.read(a.id, col::i64, 0);
  row.read(a.name, col::text, 1);
  row.read(a.track_count, col::u32, 2);
  row.read(a.album_count, col::u32, 3);
  return row.finish(std::move(a));
}

// Here the album count comes before the track count, the reverse of read_artist. These rows are
// groups of tracks without an artist row behind them, so no id is read.
Result<Artist> read_album_artist(const Statement& s) {
  Artist a;
  RowReader row(s);
  row.read(a.name, col::text, 0);
  row.read(a.album_count, col::u32, 1);
  row.read(a.track_count, col::u32, 2);
  return row.finish(std::move(a));
}

Result<LibraryStats> read_stats(const Statement& s) {
  LibraryStats st;
  RowReader row(s);
  row.read(st.track_count, col::u32, 0);
  row.read(st.album_count, col::u32, 1);
  row.read(st.artist_count, col::u32, 2);
  row.read(st.total_duration_ms, i64_as_u64, 3);
  return row.finish(std::move(st));
}

// Runs a statement expected to yield a row and reads it; no row answers no value. The texts
// are fixed, so their statements are kept.
template <class T, class Read>
Result<std::optional<T>> query_one(LibraryConnection& conn, std::string_view sql,
                                   std::initializer_list<SqlValue> params, Read&& read) {
  auto cached = prepare_cached(conn, sql);
  if (!cached) return fail(std::move(cached.error()));
  Statement& stmt = **cached;
  // Binding comes before the first step, since SQLite refuses to bind to a statement that is in
  // the middle of running.
  if (auto b = bind_parameters(stmt, params); !b) return fail(std::move(b.error()));
  auto more = stmt.step();
  if (!more) return fail(std::move(more.error()));
  // No row is a success with an empty optional, which lets callers tell "not found" from a failed
  // query.
  if (!*more) return std::optional<T>();
  // Just the first row is read, while the statement still stands on it; a query that can match
  // several rows must put the wanted one first.
  auto v = read(stmt);
  if (!v) return fail(std::move(v.error()));
  return std::optional<T>(std::move(*v));
}

Result<std::int64_t> read_id(const Statement& s) {
  return col::i64(s, 0);
}
Result<std::string> read_text0(const Statement& s) {
  return col::text(s, 0);
}

}  // namespace

Result<Album> next_album_row(const Statement& stmt) {
  return read_album_row(stmt);
}

// True when one of the words occurs anywhere in the lowercased artist. "Various Artists" matches
// through "various"; "V.A." matches but "VA" does not. The words in the list must be lowercase
// themselves.
bool is_various_artists(const std::optional<std::string>& artist) {
  if (!artist) return false;
  const std::string lower = detail::to_lower_full(*artist);
  for (std::string_view word : {"various", "compilation", "soundtrack", "v.a."})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// The LEFT JOIN keeps albums without tracks, with a count and duration of 0. Year and art come
// from the album row, falling back to the lowest track year and to a track's art. The join is by
// title alone, so namesake albums each count the tracks of that title. INDEXED BY makes SQLite
// refuse the statement if that index is missing, so schema and query must change together.
Result<std::vector<Album>> fetch_albums(LibraryConnection& conn) {
  return query_list<Album>(
      conn,
      "SELECT a.id, a.title, a.artist, COALESCE(a.year, MIN(t.year)) AS year, "
      "COALESCE(a.art_path, MAX(t.art_path)) AS art_path, "
      "COUNT(t.id) AS track_count, COALESCE(SUM(t.duration_ms), 0) AS duration_ms, "
      "COUNT(DISTINCT t.artist) AS distinct_artists FROM albums a LEFT JOIN tracks t INDEXED BY "
      "idx_perf_album_cover ON t.album = a.title GROUP BY a.id ORDER BY "
      "COALESCE(MAX(t.sort_album), a.title) COLLATE NOCASE",
      {}, {"preparing album list", "querying albums", "collecting albums"}, next_album_row);
}

// The same columns as fetch_albums, so both share next_album_row. An album without an artist
// cannot match, because comparing NULL with = is not true in SQL.
Result<std::vector<Album>> fetch_album_artist_albums(LibraryConnection& conn,
                                                     std::string_view name) {
  const SqlValue params[] = {name};
  return query_list<Album>(
      conn,
      "SELECT a.id, a.title, a.artist, COALESCE(a.year, MIN(t.year)) AS year, "
      "COALESCE(a.art_path, MAX(t.art_path)) AS art_path, "
      "COUNT(t.id) AS track_count, COALESCE(SUM(t.duration_ms), 0) AS duration_ms, "
      "COUNT(DISTINCT t.artist) AS distinct_artists FROM albums a LEFT JOIN tracks t ON t.album = "
      "a.title WHERE a.artist = ?1 GROUP BY a.id ORDER BY a.year, a.title COLLATE NOCASE",
      params,
      {"preparing album artist albums", "querying album artist albums",
       "collecting album artist albums"},
      next_album_row);
}

Result<std::vector<Artist>> fetch_artists(LibraryConnection& conn) {
  return query_list<Artist>(
      conn,
      "SELECT a.id, a.name, COUNT(t.id) AS track_count, COUNT(DISTINCT t.album) AS album_count "
      "FROM artists a LEFT JOIN tracks t INDEXED BY idx_perf_artist_cover ON t.artist = a.name "
      "GROUP BY a.id ORDER BY COALESCE(MAX(t.sort_artist), a.name) COLLATE NOCASE",
      {}, {"preparing artist list", "querying artists", "collecting artists"}, read_artist);
}

// Grouped straight from the tracks, so an album artist appears as soon as one track names it. NULL
// and empty names are left out, as they would otherwise form groups of their own.
Result<std::vector<Artist>> fetch_album_artists(LibraryConnection& conn) {
  return query_list<Artist>(
      conn,
      "SELECT album_artist AS name, COUNT(DISTINCT album) AS album_count, COUNT(*) AS track_count "
      "FROM tracks INDEXED BY idx_perf_album_artist_cover WHERE album_artist IS NOT NULL AND "
      "album_artist != '' GROUP BY album_artist ORDER BY COALESCE(MAX(sort_album_artist), "
      "album_artist) COLLATE NOCASE",
      {}, {"preparing album artist list", "querying album artists", "collecting album artists"},
      read_album_artist);
}

Result<LibraryStats> library_stats(LibraryConnection& conn) {
  // The steps sit in a lambda so that each failure inside passes through the single with_context
  // below.
  auto run = [&]() -> Result<LibraryStats> {
    auto row = query_one<LibraryStats>(
        conn,
        // The track count and total duration from one walk of the duration index.
        "SELECT t.n, (SELECT COUNT(*) FROM albums), (SELECT COUNT(*) FROM artists), t.d FROM "
        "(SELECT COUNT(*) AS n, COALESCE(SUM(duration_ms), 0) AS d FROM tracks INDEXED BY "
        "idx_perf_duration) t",
        {}, read_stats);
    if (!row) return fail(std::move(row.error()));
    // An aggregate without GROUP BY yields one row even over an empty table, so an empty library
    // gives zeros and does not end here.
    if (!*row) return fail("the totals query returned no row");
    return **row;
  };
  return with_context(run(), "querying library stats");
}

Result<std::optional<std::int64_t>> album_id_by_title(LibraryConnection& conn,
                                                      std::string_view title) {
  // Several albums may share the title. "artist IS NOT NULL" is 1 or 0, so descending order
  // prefers a row with an artist over one without.
  return with_context(
      query_one<std::int64_t>(
          conn, "SELECT id FROM albums WHERE title = ?1 ORDER BY artist IS NOT NULL DESC LIMIT 1",
          {title}, read_id),
      "querying album by title");
}

Result<std::int64_t> get_or_create_album(LibraryConnection& conn, std::string_view title,
                                         const std::optional<std::string>& artist) {
  // IS treats two NULLs as equal, where = would not. With = an album without an artist would never
  // be found, and each call would insert another one.
  auto found = with_context(
      query_one<std::int64_t>(conn, "SELECT id FROM albums WHERE title = ?1 AND artist IS ?2",
                              {title, sql_opt_text(artist)}, read_id),
      "querying album");
  if (!found) return fail(std::move(found.error()));
  if (*found) return **found;
  auto inserted = execute(conn, "INSERT INTO albums(title, artist) VALUES (?1, ?2)",
                          {title, sql_opt_text(artist)}, "inserting album");
  if (!inserted) return fail(std::move(inserted.error()));
  // This holds the rowid of the connection's latest insert, so no other insert may come between
  // the statement above and this line.
  return conn.last_insert_rowid();
}

Result<std::uint64_t> set_album_art(LibraryConnection& conn, std::int64_t album_id,
                                    std::string_view art_path) {
  // An UPDATE that matches no row still succeeds, so an unknown id has to be caught here to be
  // reported.
  auto found = with_context(
      query_one<std::int64_t>(conn, "SELECT id FROM albums WHERE id = ?1", {album_id}, read_id),
      "querying album");
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail(fmt::format("album {} not found", album_id));
  // The album's own tracks, as a rename scopes them: its title and, when the row has an
  // artist, that artist as album artist or artist; a namesake album keeps its art.
  auto changed = execute(conn,
                         "UPDATE tracks SET art_path = ?1 WHERE id IN (SELECT t.id FROM tracks t "
                         "JOIN albums a ON a.id = ?2 WHERE t.album = a.title AND (a.artist IS "
                         "NULL OR t.album_artist = a.artist OR t.artist = a.artist))",
                         {art_path, album_id}, "updating album art");
  if (!changed) return fail(std::move(changed.error()));
  // The album row needs the art as well, because the album lists prefer it to the art of the
  // tracks.
  auto row = execute(conn, "UPDATE albums SET art_path = ?1 WHERE id = ?2", {art_path, album_id},
                     "updating album row art");
  if (!row) return fail(std::move(row.error()));
  // Counts the changed tracks and not the album row; 0 is a valid answer for an album without
  // tracks.
  return *changed;
}

Result<std::uint64_t> rename_artist(LibraryConnection& conn, std::int64_t artist_id,
                                    std::string_view new_name) {
  // The old name must be read before the update below overwrites it, since it is the only link to
  // the artist's tracks.
  auto old_name = [&]() -> Result<std::string> {
    auto r = query_one<std::string>(conn, "SELECT name FROM artists WHERE id = ?1", {artist_id},
                                    read_text0);
    if (!r) return fail(std::move(r.error()));
    if (!*r) return fail(fmt::format("no artist with id {}", artist_id));
    return std::move(**r);
  }();
  if (!old_name) return fail(std::move(old_name.error()).with_context("loading artist"));
  auto renamed = execute(conn, "UPDATE artists SET name = ?1 WHERE id = ?2", {new_name, artist_id},
                         "renaming artist");
  if (!renamed) return fail(std::move(renamed.error()));
  // The sort name is replaced too, because fetch_artists orders by it and would otherwise keep the
  // artist at its old place. The result is the number of tracks changed, which can be 0.
  return execute(conn, "UPDATE tracks SET artist = ?1, sort_artist = ?1 WHERE artist = ?2",
                 {new_name, std::string_view(*old_name)}, "renaming artist tracks");
}

}  // namespace cv::core::db
