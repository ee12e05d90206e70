/*
 * Looks up a track id for each title and artist pair by running one prepared statement again and
 * again. The results line up with the input: entry k answers pair k, and is empty when no track
 * matches. The first database error abandons the whole batch. The single lookup is a batch of one.
 */
#include "cv/core/db/track_match.hpp"

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"

namespace cv::core::db {

namespace {

// Two seeks into the (title, artist) index the library is opened with (idx_perf_title_artist):
// the artist as given, and no artist when "" is asked for; the lowest id of either.
constexpr std::string_view kMatchSql =
    "SELECT min(id) FROM ("
    "SELECT id FROM tracks WHERE title = ?1 AND artist = ?2 UNION ALL "
    "SELECT id FROM tracks WHERE ?2 = '' AND title = ?1 AND artist IS NULL)";

}  // namespace

Result<std::vector<std::optional<std::int64_t>>> match_tracks(LibraryConnection& conn,
                                                              std::span<const TitleArtist> wanted) {
  auto stmt = prepare_statement(conn, kMatchSql);
  if (!stmt) return fail(std::move(stmt.error()).with_context("preparing track match"));
  std::vector<std::optional<std::int64_t>> out;
  out.reserve(wanted.size());
  for (const TitleArtist& w : wanted) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
    // comes before the bind on each turn.
    stmt->reset();
    if (auto bound = bind_parameters(*stmt, {sql_text(w.title), sql_text(w.artist)}); !bound)
      return fail(std::move(bound.error()).with_context("matching track"));
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()).with_context("matching track"));
    // min() without GROUP BY gives one row even over no matches, with a NULL id that becomes the
    // empty entry; a missing row is therefore an error, not a miss.
    if (!*row) return fail(Error("the query returned no row").with_context("matching track"));
    auto id = col::opt_i64(*stmt, 0);
    if (!id) return fail(std::move(id.error()).with_context("matching track"));
    out.push_back(*id);
  }
  return out;
}

Result<std::optional<std::int64_t>> match_track(LibraryConnection& conn, std::string_view title,
                                                std::string_view artist) {
  const TitleArtist one{title, artist};
  auto found = match_tracks(conn, std::span(&one, 1));
  if (!found) return fail(std::move(found.error()));
  // A successful batch holds one entry per pair, so front() exists here.
  return found->front();
}

}  // namespace cv::core::db
