// The indexes made at open change what the list queries cost, never what they answer: every
// list on a library with them gives the same JSON, byte for byte, as the statements give on
// the same library without them (no indexes of ours, no planner statistics).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cv/base/json_writer.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/facets.hpp"
#include "cv/core/db/health.hpp"
#include "cv/core/db/performance_indexes.hpp"
#include "cv/core/db/search.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/track_lists.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"
#include "support/temp_dir.hpp"
#include "track_list_reads.hpp"
#include "wire/library_json.hpp"

namespace cv::core::db {
namespace {

using namespace corvane::wire;
using cv::test::fetch_genre_tracks;
using cv::test::fetch_loved_tracks;
using cv::test::fetch_recently_added;
using cv::test::fetch_recently_played;
using cv::test::fetch_top_rated;

namespace fs = std::filesystem;

// Enough rows for the page cases to start in the middle and near the end: the last page starts at
// 2,900, asks for 500 and has 100 left to return.
constexpr int kTracks = 3'000;

// Few distinct titles and artists, so the orders have many ties; case variants, missing
// values, genres with separators and sort tags where the orders look at them.
NewTrack generated_track(std::mt19937& rng, int i) {
  // NOCASE folds ASCII letters only, so "love" and "Love" tie while "Étoile" starts with bytes it
  // leaves alone.
  static const char* const kWords[] = {"love", "Love", "night", "blue", "river", "Étoile", "song"};
  static const char* const kGenres[] = {"Jazz", "Rock; Pop", "pop", "Soul/Funk", " Blues ", ""};
  // All choices come from one generator in sequence, so a draw that is added, removed or moved
  // changes the rest of this track and the tracks after it.
  auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };
  NewTrack t;
  // The album number decides the folder, names and art together. Album 20 lies in "/música/6/20/",
  // since 20 % 7 is 6, and when its fields are set it has "Artist 7" from 20 % 13 and the album
  // artist "Artist 9" from 20 % 11.
  const int album = static_cast<int>(rng() % 60);
  // One top folder outside ASCII; the others differ from a folder given below only by case.
  t.path = (album % 7 == 6   ? "/música/"
            : album % 7 == 5 ? "/Music/"
                             : "/music/") +
           std::to_string(album % 7) + "/" + std::to_string(album) + "/" + std::to_string(i) +
           ".flac";
  // One or two of seven words make at most 7 + 49 = 56 titles for 3,000 tracks, so an order by
  // title meets many equal keys.
  t.title = std::string(pick(kWords)) + (rng() % 2 ? std::string(" ") + pick(kWords) : "");
  // When the remainder is 0 the field stays unset, here for about one track in nine. The fields
  // below are left out in the same way at other rates.
  if (rng() % 9) t.artist = "Artist " + std::to_string(album % 13);
  if (rng() % 11) t.album = "Album " + std::to_string(album);
  if (rng() % 5) t.album_artist = "Artist " + std::to_string(album % 11);
  if (rng() % 4) t.track_no = static_cast<std::uint32_t>(rng() % 12);
  if (rng() % 3) t.disc_no = static_cast<std::uint32_t>(rng() % 2 + 1);
  t.duration_ms = rng() % 7 ? 100'000 + rng() % 300'000 : 0;
  t.format = rng() % 3 ? "FLAC" : "MP3";
  if (rng() % 6) t.year = 1960 + static_cast<std::uint32_t>(rng() % 60);
  if (rng() % 8) t.genre = pick(kGenres);
  if (rng() % 4) t.art_path = "/art/" + std::to_string(album) + ".jpg";
  if (rng() % 10 == 0) t.sort_album = "Sorted " + std::to_string(rng() % 20);
  if (rng() % 10 == 0) t.sort_artist = "sorted " + std::to_string(rng() % 20);
  if (rng() % 10 == 0) t.sort_album_artist = "Sorted " + std::to_string(rng() % 20);
  t.file_size = 1000;
  // Titles and artists the health checks find, without another draw from `rng`.
  if (i % 97 == 0) t.title = "Track " + std::to_string(i % 5);
  // The overrides run in order and a later one wins. Track 97 becomes "Track 2", while track 0,
  // divisible by all four numbers, ends as "untitled" with an empty artist and an empty album.
  if (i % 89 == 0) t.title = "untitled";
  // An empty artist is stored as a text, unlike the unset artists above, so queries meet both
  // forms of a missing value.
  if (i % 83 == 0) t.artist = "";
  if (i % 79 == 0) t.album = "";
  return t;
}

// Builds one library and opens it twice: plain is a copy stripped of the performance indexes and
// planner statistics, indexed is the library as open_database leaves it. Their rows are the same,
// so a difference between two answers comes from the query or the plan and not from the data.
class IndexedAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path made = dir.path() / "made.db";
    {
      // The braces close this connection before the file is copied.
      auto conn = open_database(made);
      ASSERT_TRUE(conn) << conn.error().chain();
      std::mt19937 rng(11);
      // One transaction for the whole fill, so SQLite does not have to commit each of the
      // thousands of statements by itself.
      auto tx = Transaction::begin(*conn);
      ASSERT_TRUE(tx);
      // Names 0 to 12 are the ones generated_track can give as artist, as it takes the album
      // number modulo 13.
      for (int a = 0; a < 13; ++a)
        ASSERT_TRUE(conn->execute_batch("INSERT INTO artists(name) VALUES ('Artist " +
                                        std::to_string(a) + "')"));
      // The names match those of the generated tracks. Every fifth album, 12 of the 60, gets no
      // artist, so album lists meet that case too.
      for (int al = 0; al < 60; ++al)
        ASSERT_TRUE(get_or_create_album(
            *conn, "Album " + std::to_string(al),
            al % 5 ? std::optional<std::string>("Artist " + std::to_string(al % 11))
                   : std::nullopt));
      for (int i = 0; i < kTracks; ++i) ASSERT_TRUE(upsert_track(*conn, generated_track(rng, i)));
      // The commit comes before the statements below because a WAL checkpoint cannot run inside an
      // open write transaction.
      ASSERT_TRUE(tx->commit());
      // Added in a few bursts (equal times), some played, rated and loved.
      ASSERT_TRUE(conn->execute_batch(
          "UPDATE tracks SET date_added = 1700000000 + id / 400, rating = id % 6, loved = (id % "
          "17 = 0), play_count = id % 5, last_played = CASE WHEN id % 3 = 0 THEN 1710000000 + id "
          "% 50 END, moved = (id % 13 = 0), unavailable = (id % 29 = 0);"
          "UPDATE albums SET year = 1990 WHERE id % 10 = 0;"
          "PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    // Only the main file is copied, not its -wal file. That is enough because the TRUNCATE
    // checkpoint has moved the committed rows into the main file; without it the copy could lack
    // them.
    fs::copy_file(made, dir.path() / "plain.db");
    {
      // open_database would bring back the indexes that are about to be dropped.
      auto conn = open_connection(dir.path() / "plain.db");
      ASSERT_TRUE(conn);
      for (std::string_view name : performance_index_names())
        ASSERT_TRUE(conn->execute_batch("DROP INDEX IF EXISTS " + std::string(name)));
      // SQLite keeps the planner's statistics in this table. With them in place the plain library
      // could still choose its plans by figures gathered for the indexed one.
      ASSERT_TRUE(conn->execute_batch("DROP TABLE IF EXISTS sqlite_stat1"));
    }
    // A fresh connection, so nothing that the one above had loaded before the drops carries over
    // into the plans.
    auto p = open_connection(dir.path() / "plain.db");
    ASSERT_TRUE(p);
    plain.emplace(std::move(*p));
    // Opened as the application opens it: indexes present, statistics taken.
    auto i = open_database(made);
    ASSERT_TRUE(i) << i.error().chain();
    indexed.emplace(std::move(*i));
  }

  std::int64_t count(LibraryConnection& conn, const std::string& sql) {
    auto rows = query_list<std::int64_t>(conn, sql, {}, {},
                                         [](const Statement& s) { return col::i64(s, 0); });
    EXPECT_TRUE(rows) << sql;
    return rows && !rows->empty() ? (*rows)[0] : -1;
  }

  // Declared first and so destroyed last, after both connections to files inside it are gone.
  cv::test::TempDir dir;
  std::optional<LibraryConnection> plain;
  std::optional<LibraryConnection> indexed;
};

// Writes a list as one JSON array, with write adding each item. A failed result becomes a text
// that starts with "error", which the callers can tell from an answer, as an array starts with a
// bracket.
template <class T, class Write>
std::string json_of(const Result<std::vector<T>>& r, Write&& write) {
  if (!r) return "error: " + r.error().chain();
  json::Writer w;
  w.begin_array();
  for (const auto& item : *r) write(w, item);
  w.end_array();
  return w.take();
}

std::string tracks_json(const Result<std::vector<Track>>& r) {
  return json_of(r, [](json::Writer& w, const Track& t) { write_track_json(w, t); });
}

// Equal, or where the first difference is (the whole answers are long).
::testing::AssertionResult same_json(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // Ends at the first byte that differs, or at the end of the shorter text when one is the
  // beginning of the other.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  // Shows up to 80 bytes before the difference: at byte 500 the excerpt runs from 420 for 200
  // bytes, at byte 30 it starts at 0. The start is never past the end of either text, so substr
  // cannot throw.
  const size_t from = at < 80 ? 0 : at - 80;
  return ::testing::AssertionFailure()
         << "differs at byte " << at << ": got ..." << got.substr(from, 200) << "\nwant ..."
         << want.substr(from, 200);
}

// A list statement run as it stands, its rows read as tracks.
std::string statement_tracks(LibraryConnection& conn, const std::string& sql) {
  // collect_tracks reads whole track rows, so the statements passed here select every column of
  // tracks.
  auto stmt = prepare_statement(conn, sql);
  if (!stmt) return "error: " + stmt.error().chain();
  return tracks_json(collect_tracks(*stmt));
}

TEST_F(IndexedAnswers, TheIndexesAndStatisticsAreThereOnlyWhereTheLibraryOpened) {
  // This also guards the other tests: if the plain library kept the indexes, they would compare
  // like with like and prove nothing.
  for (std::string_view name : performance_index_names()) {
    const std::string sql = "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND name = '" +
                            std::string(name) + "'";
    EXPECT_EQ(count(*indexed, sql), 1) << name;
    EXPECT_EQ(count(*plain, sql), 0) << name;
  }
  EXPECT_GT(count(*indexed, "SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'tracks'"), 0);
  // The migration history is not touched by them.
  EXPECT_EQ(count(*indexed, "SELECT COUNT(*) FROM schema_history"),
            count(*plain, "SELECT COUNT(*) FROM schema_history"));
}

// A library opened with the title indexes an earlier version made (a title-only copy, and
// the pair partial on a condition no list states) has them as they are now once it opens,
// and a list by title and artist, a smart playlist's, is one walk of one index.
TEST_F(IndexedAnswers, TheTitleIndexesOfAnEarlierVersionAreMadeAgainAtTheNextOpen) {
  // Rebuilds the earlier state: the current index gives way to a title-only one and to a partial
  // one that bears the current name.
  ASSERT_TRUE(indexed->execute_batch(
      "DROP INDEX idx_perf_title_nocase_artist;"
      "CREATE INDEX idx_perf_title_nocase ON tracks(title COLLATE NOCASE);"
      "CREATE INDEX idx_perf_title_nocase_artist ON tracks(title COLLATE NOCASE, artist) "
      "WHERE title IS NOT NULL"));
  auto reopened = open_database(dir.path() / "made.db");
  ASSERT_TRUE(reopened) << reopened.error().chain();
  // Column 3 serves both queries below: it is sql in the schema query and the detail text in the
  // rows of EXPLAIN QUERY PLAN. Rows are joined with a bar, so a plan with a second step, such as
  // a separate sort, would not equal the single line expected.
  auto text = [&](const std::string& sql) {
    auto rows = query_list<std::string>(*reopened, sql, {}, {},
                                        [](const Statement& s) { return col::text(s, 3); });
    EXPECT_TRUE(rows) << sql;
    return fmt::format("{}", fmt::join(rows.value_or(std::vector<std::string>{}), " | "));
  };
  // The pattern matches both names, so a count of 1 says that the title-only index is gone.
  EXPECT_EQ(count(*reopened,
                  "SELECT COUNT(*) FROM sqlite_schema WHERE name LIKE 'idx_perf_title_nocase%'"),
            1);
  // The name alone would prove nothing, as the earlier index had the same one. The stored CREATE
  // text without its WHERE part shows that the index was made again.
  EXPECT_EQ(text("SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE name = "
                 "'idx_perf_title_nocase_artist'"),
            "CREATE INDEX idx_perf_title_nocase_artist ON tracks(title COLLATE NOCASE, artist)");
  EXPECT_EQ(text("EXPLAIN QUERY PLAN SELECT * FROM tracks WHERE title LIKE '%o%' ORDER BY title "
                 "COLLATE NOCASE, artist LIMIT 50"),
            "SCAN tracks USING INDEX idx_perf_title_nocase_artist");
}

TEST_F(IndexedAnswers, EveryListAnswersTheSameJsonWithAndWithoutThem) {
  using Answer = std::function<std::string(LibraryConnection&)>;
  // Wraps a fetch function so that a case can be run on either connection and gives its JSON.
  auto tracks = [](auto fetch) -> Answer {
    return [fetch](LibraryConnection& c) { return tracks_json(fetch(c)); };
  };
  // Many limits cut through equal keys, where the two plans could easily pick different rows. With
  // ids 1 to 3000, the newest date_added covers ids 2800 to 3000, which is 201 rows, and the next
  // one covers 400, so the 500 of "recently added" end inside the second group.
  const std::vector<std::pair<std::string, Answer>> cases = {
      {"all tracks", tracks(fetch_all_tracks)},
      {"first page", tracks([](auto& c) { return fetch_tracks_page(c, 0, 500); })},
      {"middle page", tracks([](auto& c) { return fetch_tracks_page(c, 1234, 500); })},
      {"last page", tracks([](auto& c) { return fetch_tracks_page(c, kTracks - 100, 500); })},
      {"recently added", tracks([](auto& c) { return fetch_recently_added(c, 500); })},
      {"recently played", tracks([](auto& c) { return fetch_recently_played(c, 300); })},
      {"loved", tracks([](auto& c) { return fetch_loved_tracks(c, 500); })},
      {"top rated", tracks([](auto& c) { return fetch_top_rated(c, 700); })},
      {"genre", tracks([](auto& c) { return fetch_genre_tracks(c, "pop"); })},
      {"decade", tracks([](auto& c) { return fetch_decade_tracks(c, 1990); })},
      {"format", tracks([](auto& c) { return fetch_format_tracks(c, "MP3"); })},
      {"album artist", tracks([](auto& c) { return fetch_album_artist_tracks(c, "Artist 3"); })},
      {"album", tracks([](auto& c) { return fetch_album_tracks(c, 7); })},
      {"artist", tracks([](auto& c) { return fetch_artist_tracks(c, 4); })},
      {"duplicates", tracks(fetch_duplicate_tracks)},
      {"search word", tracks([](auto& c) { return search_phrase(c, "love", 200); })},
      {"search advanced word",
       tracks([](auto& c) { return search_advanced_query(c, "love", 100); })},
      {"search advanced prefix",
       tracks([](auto& c) { return search_advanced_query(c, "ri", 40); })},
      {"search advanced rare",
       tracks([](auto& c) { return search_advanced_query(c, "étoile", 40); })},
      {"search advanced terms", tracks([](auto& c) {
         // Joins a word with two field terms, so the full-text part and the column conditions work
         // in one query. The tracks store "FLAC", and an empty answer would fail the size check
         // below.
         return search_advanced_query(c, "love year:1980.. format:flac", 100);
       })},
      {"search advanced terms only",
       tracks([](auto& c) { return search_advanced_query(c, "rating:>=3", 100); })},
      {"search advanced few matches",
       tracks([](auto& c) { return search_advanced_query(c, "artist 12", 100); })},
      {"search advanced one loved",
       tracks([](auto& c) { return search_advanced_query(c, "love loved:yes", 50); })},
      {"downloads", tracks([](auto& c) { return downloaded_tracks(c, "/music/3"); })},
      {"downloads by another case",
       tracks([](auto& c) { return downloaded_tracks(c, "/MUSIC/5//"); })},
      {"downloads outside ASCII", tracks([](auto& c) { return downloaded_tracks(c, "/música"); })},
      {"downloads everywhere", tracks([](auto& c) { return downloaded_tracks(c, "/"); })},
      {"moved downloads",
       [](auto& c) {
         // The id settles equal dates, so the statement itself fixes the whole order.
         return statement_tracks(
             c, "SELECT * FROM tracks WHERE moved = 1 ORDER BY date_added DESC, id DESC");
       }},
      {"albums", [](auto& c) { return json_of(fetch_albums(c), write_album_json); }},
      {"album artist albums",
       [](auto& c) { return json_of(fetch_album_artist_albums(c, "Artist 2"), write_album_json); }},
      {"artists", [](auto& c) { return json_of(fetch_artists(c), write_artist_json); }},
      {"album artists", [](auto& c) { return json_of(fetch_album_artists(c), write_artist_json); }},
      {"genres", [](auto& c) { return json_of(fetch_genre_facets(c), write_facet_row_json); }},
      {"decades", [](auto& c) { return json_of(fetch_decade_facets(c), write_facet_row_json); }},
      {"formats", [](auto& c) { return json_of(fetch_format_facets(c), write_facet_row_json); }},
      {"health", [](auto& c) { return json_of(library_health(c), write_library_issue_json); }},
      {"stats",
       [](auto& c) {
         // The statistics are one object and not a list, so json_of does not fit here.
         auto s = library_stats(c);
         json::Writer w;
         if (s) write_library_stats_json(w, *s);
         return s ? w.take() : s.error().chain();
       }},
  };
  for (const auto& [name, answer] : cases) {
    const std::string want = answer(*plain);
    // Two libraries that fail alike would give equal texts, so an error must not count as an
    // answer.
    EXPECT_FALSE(want.starts_with("error")) << name << ": " << want;
    // An empty array is the two bytes "[]", so more than two means that there is at least one row
    // to compare.
    EXPECT_GT(want.size(), 2u) << name << " answers nothing to compare";
    EXPECT_TRUE(same_json(answer(*indexed), want)) << name;
  }
}

// Where a query was rewritten for its cost, the statement it replaced is the reference.
TEST_F(IndexedAnswers, RewrittenQueriesAnswerAsTheStatementsTheyReplaced) {
  // Each pair holds the answer of today's function on the indexed library and the reference
  // statement, which the loop below runs on the plain one. In the references, the plus sign before
  // title and NOT INDEXED keep SQLite from using an index for that term or table, so the rows are
  // sorted after being read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {tracks_json(fetch_tracks_page(*indexed, 1500, 400)),
       "SELECT * FROM tracks ORDER BY title, artist LIMIT 400 OFFSET 1500"},
      {tracks_json(search_advanced_query(*indexed, "love", 100)),
       "SELECT t.* FROM tracks t JOIN tracks_fts f ON f.rowid = t.id AND tracks_fts MATCH "
       "'\"love\"*' ORDER BY t.title COLLATE NOCASE, t.artist LIMIT 100"},
      {tracks_json(search_advanced_query(*indexed, "night blue", 30)),
       "SELECT t.* FROM tracks t JOIN tracks_fts f ON f.rowid = t.id AND tracks_fts MATCH "
       "'\"night\" \"blue\"*' ORDER BY t.title COLLATE NOCASE, t.artist LIMIT 30"},
      {tracks_json(search_phrase(*indexed, "love", 200)),
       "SELECT t.* FROM tracks t JOIN tracks_fts f ON f.rowid = t.id WHERE tracks_fts MATCH "
       "'\"love\"' ORDER BY rank LIMIT 200"},
      // Read in table order and sorted: equal keys by id.
      {tracks_json(fetch_top_rated(*indexed, 700)),
       "SELECT * FROM tracks WHERE rating > 0 ORDER BY rating DESC, +title COLLATE NOCASE LIMIT "
       "700"},
      {tracks_json(fetch_loved_tracks(*indexed, 100)),
       "SELECT * FROM tracks WHERE loved = 1 ORDER BY title COLLATE NOCASE LIMIT 100"},
      {tracks_json(fetch_duplicate_tracks(*indexed)),
       "SELECT * FROM tracks WHERE (LOWER(title), COALESCE(LOWER(artist), ''), "
       "COALESCE(LOWER(album), '')) IN (SELECT LOWER(title), COALESCE(LOWER(artist), ''), "
       "COALESCE(LOWER(album), '') FROM tracks GROUP BY LOWER(title), COALESCE(LOWER(artist), "
       "''), COALESCE(LOWER(album), '') HAVING COUNT(*) > 1) ORDER BY title COLLATE NOCASE, "
       "artist, path"},
      {tracks_json(fetch_genre_tracks(*indexed, "pop")),
       "SELECT * FROM tracks NOT INDEXED WHERE genre LIKE '%pop%' ESCAPE '\\' ORDER BY album "
       "COLLATE NOCASE, disc_no, track_no"},
  };
  for (const auto& [got, sql] : cases)
    EXPECT_TRUE(same_json(got, statement_tracks(*plain, sql))) << sql;
}

// The count a genre's reply is sized from is its list's length, with the index and without.
TEST_F(IndexedAnswers, AGenresCountIsItsListsLength) {
  // Both libraries get the same change: 75 tracks with a percent sign in the genre and 75 with an
  // underscore and a backslash, the characters that mean something in a LIKE pattern.
  for (LibraryConnection* conn : {&*plain, &*indexed})
    ASSERT_TRUE(
        conn->execute_batch("UPDATE tracks SET genre = '100% Jazz' WHERE id % 40 = 1;"
                            "UPDATE tracks SET genre = 'a_b\\c' WHERE id % 40 = 2"));
  // Any case; every genre text (empty ones too); wildcards and the escape literal; no match.
  for (const std::string_view name :
       {"pop", "JAZZ", "", " ", "%", "0% j", "_", "a_b", "\\", "Soul/", "none"}) {
    for (LibraryConnection* conn : {&*plain, &*indexed}) {
      auto rows = fetch_genre_tracks(*conn, name);
      auto n = count_genre_tracks(*conn, name);
      ASSERT_TRUE(rows && n) << name;
      // The count and the list come from separate functions, so their conditions on the genre have
      // to stay in step.
      EXPECT_EQ(*n, rows->size()) << name;
    }
  }
  // Zero equals zero, so the loop above would also pass if neither function found a thing. These
  // names have to match some tracks.
  for (const std::string_view name : {"pop", "%", "a_b"})
    EXPECT_GT(count_genre_tracks(*indexed, name).value_or(0), 0u) << name;
}

// The same for the counts: the statement each replaced, run on the library without indexes.
TEST_F(IndexedAnswers, RewrittenCountsAnswerAsTheStatementsTheyReplaced) {
  // Integer division drops the last digit of the year: 1994 / 10 * 10 is 1990, shown as "1990s".
  // COUNT(DISTINCT album) skips missing albums but counts the empty text as one.
  auto decades = query_list<FacetRow>(
      *plain,
      "SELECT (year / 10) * 10 AS decade, COUNT(*), COUNT(DISTINCT album) FROM tracks WHERE "
      "year IS NOT NULL GROUP BY decade ORDER BY decade",
      {}, {}, [](const Statement& s) -> Result<FacetRow> {
        return FacetRow{std::to_string(*col::i64(s, 0)) + "s", *col::u32(s, 1), *col::u32(s, 2),
                        false};
      });
  ASSERT_TRUE(decades);
  // The generated years run from 1960 to 2019, six decades at most. More than two keeps the
  // comparison from being about an almost empty list.
  EXPECT_GT(decades->size(), 2u);
  EXPECT_TRUE(same_json(json_of(fetch_decade_facets(*indexed), write_facet_row_json),
                        json_of(decades, write_facet_row_json)));

  // Four subqueries in one SELECT always give exactly one row, which is why the list is checked
  // for a size of 1 before its front is used.
  auto stats = query_list<LibraryStats>(
      *plain,
      "SELECT (SELECT COUNT(*) FROM tracks), (SELECT COUNT(*) FROM albums), (SELECT COUNT(*) "
      "FROM artists), (SELECT COALESCE(SUM(duration_ms), 0) FROM tracks)",
      {}, {}, [](const Statement& s) -> Result<LibraryStats> {
        return LibraryStats{*col::u32(s, 0), *col::u32(s, 1), *col::u32(s, 2),
                            static_cast<std::uint64_t>(*col::i64(s, 3))};
      });
  ASSERT_TRUE(stats);
  ASSERT_EQ(stats->size(), 1u);
  auto got = library_stats(*indexed);
  ASSERT_TRUE(got) << got.error().chain();
  EXPECT_EQ(*got, stats->front());
  // An empty library has no duration, not a missing one.
  ASSERT_TRUE(indexed->execute_batch("DELETE FROM tracks"));
  // The delete comes after the comparison because it changes the library. Other tests do not see
  // it, as SetUp builds new files for each.
  auto empty = library_stats(*indexed);
  ASSERT_TRUE(empty) << empty.error().chain();
  EXPECT_EQ(empty->track_count, 0u);
  EXPECT_EQ(empty->total_duration_ms, 0u);
}

TEST_F(IndexedAnswers, StreamedTracksAreTheListsRows) {
  // The map must be in use to begin with, or finding the same value after the stream would say
  // nothing.
  const std::int64_t map = count(*indexed, "PRAGMA mmap_size");
  ASSERT_GT(map, 0);
  // Each view is turned into a Track inside the callback, so the test does not hold on to a view
  // after the callback returns.
  std::vector<Track> streamed;
  ASSERT_TRUE(
      stream_all_tracks(*indexed, [&](const TrackView& t) { streamed.push_back(to_track(t)); }));
  // Compares the order as well as the content, since the arrays are written in the order the rows
  // arrived.
  EXPECT_TRUE(same_json(tracks_json(streamed), tracks_json(fetch_all_tracks(*plain))));
  // The whole list maps the file afresh: the map is the same after it.
  EXPECT_EQ(count(*indexed, "PRAGMA mmap_size"), map);
  // Inside a transaction it reads the transaction's own rows.
  ASSERT_TRUE(indexed->execute_batch("BEGIN; UPDATE tracks SET title = 'zzz' WHERE id = 5"));
  // The new title is not committed yet, so only a read through this same connection can see it. A
  // stream that read the file by another connection would give the old one.
  std::string title;
  ASSERT_TRUE(stream_all_tracks(*indexed, [&](const TrackView& t) {
    if (t.id == 5) title = t.title;
  }));
  EXPECT_EQ(title, "zzz");
  // Puts track 5 back, so the next step starts from the committed rows.
  ASSERT_TRUE(indexed->execute_batch("ROLLBACK"));
  // A row that cannot be read fails the stream with the list's context.
  ASSERT_TRUE(indexed->execute_batch("UPDATE tracks SET year = -1 WHERE id = 2000"));
  // The year is read as an unsigned number, so -1 cannot be converted. The callback may already
  // have received rows when the error comes, so a caller must not treat what it got as the whole
  // list. Fewer than 3,000 calls shows that the stream did not deliver every row.
  std::size_t rows = 0;
  auto failed = stream_all_tracks(*indexed, [&](const TrackView&) { ++rows; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().outermost(), "collecting tracks");
  EXPECT_LT(rows, static_cast<std::size_t>(kTracks));
}

}  // namespace
}  // namespace cv::core::db
