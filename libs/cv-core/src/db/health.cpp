#include "cv/core/db/health.hpp"

#include <cstdint>
#include <span>
#include <string_view>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"

namespace cv::core::db {

namespace {

struct Check {
  std::string_view kind;
  std::string_view label;
  std::string_view detail;
  std::string_view sql;
  // Rows that follow the first statement's, up to the same 500 in all (?1: how many more).
  std::string_view then = {};
};

// The orders are written out, so that an index taken for speed cannot move a row: by id, as a
// table scan reads them; the missing artist and album checks the missing values before the
// empty ones, each by id, and the album artist check by album, then id. Each check names the
// index it walks: one that holds just its rows (a partial index on the check's own condition,
// or on either of a check's two) or its rows in the check's order, so it reads its findings
// and stops at the 500th. Chosen by the
// sampled statistics, a check that finds nothing could read the whole table instead.
constexpr Check kChecks[] = {
    {"missing_artist", "Missing artist", "no artist tag",
     "SELECT id, title, artist FROM tracks INDEXED BY idx_perf_issue_artist WHERE artist IS NULL "
     "ORDER BY id LIMIT 500",
     "SELECT id, title, artist FROM tracks INDEXED BY idx_perf_issue_artist WHERE artist = '' "
     "ORDER BY id LIMIT ?1"},
    {"missing_album", "Missing album", "no album tag",
     "SELECT id, title, artist FROM tracks INDEXED BY idx_perf_issue_album WHERE album IS NULL "
     "ORDER BY id LIMIT 500",
     "SELECT id, title, artist FROM tracks INDEXED BY idx_perf_issue_album WHERE album = '' "
     "ORDER BY id LIMIT ?1"},
    {"missing_year", "Missing year", "no year tag",
     "SELECT id, title, artist FROM tracks INDEXED BY idx_perf_issue_year WHERE year IS NULL "
     "ORDER BY id LIMIT 500"},
    {"missing_genre", "Missing genre", "no genre tag",
     "SELECT id, title, artist FROM tracks INDEXED BY idx_perf_issue_genre WHERE genre IS NULL OR "
     "genre = '' ORDER BY id LIMIT 500"},
    {"zero_duration", "Zero duration", "duration could not be read",
     "SELECT id, title, artist FROM tracks INDEXED BY idx_perf_duration WHERE duration_ms = 0 "
     "ORDER BY id LIMIT 500"},
    {"generic_title", "Generic title", "title looks like a default file name",
     "SELECT id, title, artist FROM tracks INDEXED BY idx_perf_issue_generic WHERE title LIKE "
     "'Track %' OR title LIKE 'Untitled%' OR title LIKE 'Audio Track%' ORDER BY id LIMIT 500"},
    {"missing_art", "Missing artwork", "no embedded or cached artwork",
     "SELECT id, title, artist FROM tracks INDEXED BY idx_perf_issue_art WHERE art_path IS NULL "
     "ORDER BY id LIMIT 500"},
    {"unavailable", "Unavailable files",
     "file is on an unmounted volume; reconnect the drive and rescan",
     "SELECT id, title, artist FROM tracks INDEXED BY idx_tracks_unavailable WHERE unavailable = "
     "1 ORDER BY id LIMIT 500"},
    {"inconsistent_album_artist", "Inconsistent album artist", "album mixes multiple album artists",
     "SELECT t.id, t.title, t.artist FROM tracks t INDEXED BY idx_perf_album_artists\n"
     "             WHERE t.album IS NOT NULL AND t.album != '' AND t.album IN (\n"
     "               SELECT album FROM tracks INDEXED BY idx_perf_album_artists\n"
     "               WHERE album IS NOT NULL AND album != ''\n"
     "               GROUP BY album\n"
     "               HAVING COUNT(DISTINCT COALESCE(album_artist, artist, '')) > 1\n"
     "             ) ORDER BY t.album, t.id LIMIT 500"},
};

}  // namespace

Result<std::vector<LibraryIssue>> library_health(LibraryConnection& conn) {
  constexpr std::int64_t kPerCheck = 500;
  std::vector<LibraryIssue> issues;
  for (const Check& check : kChecks) {
    const size_t first = issues.size();
    auto run = [&](std::string_view sql, std::span<const SqlValue> params) -> Status {
      // The report passes SQLite's own message on, without a context.
      auto found = query_list<LibraryIssue>(
          conn, sql, params, {}, [&](const Statement& s) -> Result<LibraryIssue> {
            auto id = col::i64(s, 0);
            if (!id) return fail(std::move(id.error()));
            auto title = col::text(s, 1);
            if (!title) return fail(std::move(title.error()));
            auto artist = col::opt_text(s, 2);
            if (!artist) return fail(std::move(artist.error()));
            return LibraryIssue{
                std::string(check.kind), std::string(check.label), *id,
                std::move(*title),       std::move(*artist),       std::string(check.detail)};
          });
      if (!found) return fail(std::move(found.error()));
      for (auto& issue : *found) issues.push_back(std::move(issue));
      return {};
    };
    if (auto s = run(check.sql, {}); !s) return fail(std::move(s.error()));
    const auto more = kPerCheck - static_cast<std::int64_t>(issues.size() - first);
    if (!check.then.empty() && more > 0) {
      const SqlValue params[] = {SqlValue(more)};
      if (auto s = run(check.then, params); !s) return fail(std::move(s.error()));
    }
  }
  return issues;
}

}  // namespace cv::core::db
