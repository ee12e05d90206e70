#include "cv/core/db/track_lists.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "text_case.hpp"
#include "track_columns.hpp"

namespace cv::core::db {

using detail::query_tracks;
using detail::read_snapshot;

namespace {
SqlValue int_param(std::uint32_t v) {
  return SqlValue(static_cast<std::int64_t>(v));
}
}  // namespace

Result<std::vector<Track>> fetch_album_artist_tracks(LibraryConnection& conn,
                                                     std::string_view name) {
  const SqlValue params[] = {name};
  return query_tracks(conn,
                      "SELECT * FROM tracks WHERE album_artist = ?1 ORDER BY album COLLATE NOCASE, "
                      "disc_no, track_no, title",
                      params,
                      {"preparing album artist tracks", "querying album artist tracks",
                       "collecting album artist tracks"});
}

namespace {

Result<std::vector<std::int64_t>> query_ids(LibraryConnection& conn, std::string_view sql,
                                            std::span<const SqlValue> params,
                                            const ListContexts& ctx) {
  return query_list<std::int64_t>(conn, sql, params, ctx,
                                  [](const Statement& s) { return col::i64(s, 0); });
}

}  // namespace

// Each list below is one function that streams its rows; a fetch_ form, where one is kept,
// collects them.
namespace {

Result<std::vector<Track>> collect(const std::function<Status(const TrackSink&)>& stream) {
  std::vector<Track> out;
  auto st = stream([&](const TrackView& t) { out.push_back(to_track(t)); });
  if (!st) return fail(std::move(st.error()));
  return out;
}

}  // namespace

Status stream_tracks_page(LibraryConnection& conn, std::uint32_t offset, std::uint32_t limit,
                          const TrackSink& each) {
  // The skipped rows are read as ids only; the page's rows whole, by id, in page order.
  const SqlValue params[] = {int_param(limit), int_param(offset)};
  const ListContexts ctx{"preparing paged track list", "querying paged tracks",
                         "collecting paged tracks"};
  const auto snapshot = read_snapshot(conn);
  auto ids = query_ids(conn,
                       "SELECT id FROM tracks INDEXED BY idx_perf_title_artist ORDER BY title, "
                       "artist LIMIT ?1 OFFSET ?2",
                       params, ctx);
  if (!ids) return fail(std::move(ids.error()));
  return detail::stream_tracks_in_order(conn, *ids, ctx, each);
}

Result<std::vector<Track>> fetch_tracks_page(LibraryConnection& conn, std::uint32_t offset,
                                             std::uint32_t limit) {
  return collect(
      [&](const TrackSink& each) { return stream_tracks_page(conn, offset, limit, each); });
}

Status stream_recently_played(LibraryConnection& conn, std::uint32_t limit, const TrackSink& each) {
  const SqlValue params[] = {int_param(limit)};
  return detail::stream_tracks(
      conn,
      "SELECT * FROM tracks INDEXED BY idx_perf_last_played WHERE last_played IS NOT NULL "
      "ORDER BY last_played DESC LIMIT ?1",
      params,
      {"preparing recently played", "querying recently played", "collecting recently played"},
      each);
}

Status stream_recently_added(LibraryConnection& conn, std::uint32_t limit, const TrackSink& each) {
  const SqlValue params[] = {int_param(limit)};
  return detail::stream_tracks(
      conn,
      "SELECT * FROM tracks INDEXED BY idx_perf_date_added ORDER BY date_added DESC, id DESC "
      "LIMIT ?1",
      params, {"preparing recently added", "querying recently added", "collecting recently added"},
      each);
}

// This and the two below end their order in the id: equal keys come in table order, as they
// always have, whichever plan reads them. Their indexes (idx_perf_loved, idx_perf_top_rated,
// idx_perf_genre_order) give that whole order, so each is one index walk without a sort. The
// loved and top-rated lists name theirs: each partial index holds exactly the list's rows, so
// its walk is the best plan for any share of them, while the sampled statistics take a 0/1
// column for one of thousands of values and had the loved list sort every loved track.
Status stream_loved_tracks(LibraryConnection& conn, std::uint32_t limit, const TrackSink& each) {
  const SqlValue params[] = {int_param(limit)};
  return detail::stream_tracks(
      conn,
      "SELECT * FROM tracks INDEXED BY idx_perf_loved WHERE loved = 1\n    ORDER BY title COLLATE "
      "NOCASE, id LIMIT ?1",
      params, {"preparing loved tracks", "querying loved tracks", "collecting loved tracks"}, each);
}

Status stream_top_rated(LibraryConnection& conn, std::uint32_t limit, const TrackSink& each) {
  const SqlValue params[] = {int_param(limit)};
  return detail::stream_tracks(
      conn,
      "SELECT * FROM tracks INDEXED BY idx_perf_top_rated WHERE rating > 0\n    ORDER BY rating "
      "DESC, title COLLATE NOCASE, id LIMIT ?1",
      params, {"preparing top rated", "querying top rated", "collecting top rated"}, each);
}

namespace {

// `genre IS NOT NULL` (a LIKE fails on no genre anyway) is the index's own condition.
constexpr std::string_view kGenreTracksSql =
    "SELECT * FROM tracks INDEXED BY idx_perf_genre_order WHERE genre IS NOT NULL AND genre LIKE "
    "?1 ESCAPE '\\' ORDER BY album COLLATE NOCASE, disc_no, track_no, id";
constexpr ListContexts kGenreTracksContexts = {"preparing genre tracks", "querying genre tracks",
                                               "collecting genre tracks"};
// The same condition counted from the genre's own covering index (idx_perf_genre_album).
constexpr std::string_view kGenreCountSql =
    "SELECT COUNT(*) FROM tracks INDEXED BY idx_perf_genre_album WHERE genre IS NOT NULL AND "
    "genre LIKE ?1 ESCAPE '\\'";

std::string genre_pattern(std::string_view name) {
  return "%" + detail::escape_like(name) + "%";
}

}  // namespace

Status stream_genre_tracks(LibraryConnection& conn, std::string_view name, const TrackSink& each) {
  const std::string pattern = genre_pattern(name);
  const SqlValue params[] = {std::string_view(pattern)};
  return detail::stream_tracks(conn, kGenreTracksSql, params, kGenreTracksContexts, each);
}

Result<std::uint64_t> count_genre_tracks(LibraryConnection& conn, std::string_view name) {
  const std::string pattern = genre_pattern(name);
  const SqlValue params[] = {std::string_view(pattern)};
  auto n = query_list<std::int64_t>(
      conn, kGenreCountSql, params,
      {"preparing genre count", "counting genre tracks", "counting genre tracks"},
      [](const Statement& s) { return col::i64(s, 0); });
  if (!n) return fail(std::move(n.error()));
  return n->empty() ? 0 : static_cast<std::uint64_t>((*n)[0]);
}

// NOT INDEXED, here and in the format list: the table is read in its own order (the planner
// would walk a facet index), so rows with equal sort keys keep the order they have always had.
Result<std::vector<Track>> fetch_decade_tracks(LibraryConnection& conn, std::uint32_t decade) {
  // The bound wraps in 32 bits, as the decade argument is a u32.
  const std::uint32_t bound = decade + 10u;
  const SqlValue params[] = {int_param(decade), int_param(bound)};
  return query_tracks(
      conn,
      "SELECT * FROM tracks NOT INDEXED WHERE year >= ?1 AND year < ?2 ORDER BY year, album "
      "COLLATE NOCASE, "
      "disc_no, track_no",
      params, {"preparing decade tracks", "querying decade tracks", "collecting decade tracks"});
}

Result<std::vector<Track>> fetch_format_tracks(LibraryConnection& conn, std::string_view format) {
  const SqlValue params[] = {format};
  return query_tracks(
      conn,
      "SELECT * FROM tracks NOT INDEXED WHERE format = ?1 ORDER BY album COLLATE NOCASE, disc_no, "
      "track_no",
      params, {"preparing format tracks", "querying format tracks", "collecting format tracks"});
}

std::string fts_phrase(std::string_view query) {
  // Doubling and trimming commute: a quote is never white space.
  const std::string_view trimmed = detail::trim_unicode(query);
  std::string phrase = "\"";
  for (const char c : trimmed) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  phrase += '"';
  return phrase;
}

// The ranked ids first, from the full-text table alone (the order it ranks in, as the join
// of the same statement takes it), then their rows: the ranking sorts two numbers a match,
// not whole rows. Ranking every match (bm25) remains most of the cost.
Status stream_search_phrase(LibraryConnection& conn, std::string_view query, std::uint32_t limit,
                            const TrackSink& each) {
  const std::string phrase = fts_phrase(query);
  const SqlValue params[] = {std::string_view(phrase), int_param(limit)};
  const ListContexts ctx{"preparing search", "running search", "collecting search results"};
  const auto snapshot = read_snapshot(conn);
  auto ids = query_ids(
      conn, "SELECT rowid FROM tracks_fts WHERE tracks_fts MATCH ?1 ORDER BY rank LIMIT ?2", params,
      ctx);
  if (!ids) return fail(std::move(ids.error()));
  return detail::stream_tracks_in_order(conn, *ids, ctx, each);
}

Result<std::vector<Track>> search_phrase(LibraryConnection& conn, std::string_view query,
                                         std::uint32_t limit) {
  return collect(
      [&](const TrackSink& each) { return stream_search_phrase(conn, query, limit, each); });
}

Result<std::vector<std::string>> fetch_track_paths(LibraryConnection& conn) {
  return query_list<std::string>(conn, "SELECT path FROM tracks", {},
                                 {"preparing folder query", "querying paths", "collecting paths"},
                                 [](const Statement& s) { return col::text(s, 0); });
}

Status each_track_path(LibraryConnection& conn, const std::function<void(std::string_view)>& each) {
  auto stmt = prepare_statement(conn, "SELECT path FROM tracks");
  if (!stmt) return fail(std::move(stmt.error()).with_context("preparing folder query"));
  std::string spare;
  while (true) {
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()).with_context("collecting paths"));
    if (!*more) return {};
    auto path = col::text_view(*stmt, 0, spare);
    if (!path) return fail(std::move(path.error()).with_context("collecting paths"));
    each(*path);
  }
}

Result<std::vector<Track>> fetch_folder_tracks(LibraryConnection& conn, std::string_view folder) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  // Escaped so that '%' and '_' in folder names match only themselves.
  const std::string base = detail::escape_like(folder) + "/";
  const std::string below = base + "%";
  const std::string deeper = base + "%/%";
  const SqlValue params[] = {std::string_view(below), std::string_view(deeper)};
  return query_tracks(
      conn,
      "SELECT * FROM tracks WHERE path LIKE ?1 ESCAPE '\\' AND path NOT LIKE ?2 "
      "ESCAPE '\\'\n    ORDER BY track_no, title",
      params, {"preparing folder tracks", "querying folder tracks", "collecting folder tracks"});
}

Result<std::vector<std::string>> search_track_paths(LibraryConnection& conn,
                                                    std::string_view lowered_query) {
  auto stmt = prepare_statement(
      conn, "SELECT path FROM tracks WHERE lower(path) LIKE ?1 ESCAPE '\\' LIMIT 1000");
  if (!stmt) return fail(std::move(stmt.error()).with_context("preparing folder search"));
  const std::string pattern = "%" + detail::escape_like(lowered_query) + "%";
  if (auto b = bind_parameters(*stmt, {std::string_view(pattern)}); !b)
    return fail(std::move(b.error()).with_context("querying folder search"));
  std::vector<std::string> out;
  while (true) {
    auto more = stmt->step();
    // A failing step ends the hits without failing the search.
    if (!more || !*more) break;
    auto path = col::text(*stmt, 0);
    if (path) out.push_back(std::move(*path));
  }
  return out;
}

// Grouped in SQL, every track's key went through a sort of the whole library. Here one pass
// hashes each track's key (as SQLite lowers it), and the statement then groups only the tracks
// whose hash another one shares: every track with a shared key is among them, so the groups and
// their counts are the same, and so are the rows (in a total order: paths are unique).
Result<std::vector<Track>> fetch_duplicate_tracks(LibraryConnection& conn) {
  const ListContexts ctx{"preparing duplicates", "querying duplicates", "collecting duplicates"};
  const auto snapshot = read_snapshot(conn);
  auto keys = prepare_statement(conn,
                                "SELECT id, LOWER(title), COALESCE(LOWER(artist), ''), "
                                "COALESCE(LOWER(album), '') FROM tracks");
  if (!keys) return fail(std::move(keys.error()).with_context(std::string(ctx.prepare)));
  std::vector<std::pair<std::uint64_t, std::int64_t>> hashed;
  std::string spare;
  while (true) {
    auto more = keys->step();
    if (!more) return fail(std::move(more.error()).with_context(std::string(ctx.rows)));
    if (!*more) break;
    auto id = col::i64(*keys, 0);
    if (!id) return fail(std::move(id.error()).with_context(std::string(ctx.rows)));
    std::uint64_t h = 0;
    for (int i = 1; i <= 3; ++i) {
      auto part = col::text_view(*keys, i, spare);
      if (!part) return fail(std::move(part.error()).with_context(std::string(ctx.rows)));
      h = (h ^ std::hash<std::string_view>{}(*part)) * 0x9E3779B97F4A7C15ull + part->size();
    }
    hashed.emplace_back(h, *id);
  }
  std::ranges::sort(hashed);
  std::string candidates = "[";
  for (std::size_t i = 0; i < hashed.size(); ++i) {
    const bool shared = (i > 0 && hashed[i - 1].first == hashed[i].first) ||
                        (i + 1 < hashed.size() && hashed[i + 1].first == hashed[i].first);
    if (!shared) continue;
    if (candidates.size() > 1) candidates += ',';
    candidates += std::to_string(hashed[i].second);
  }
  candidates += ']';
  const SqlValue params[] = {std::string_view(candidates)};
  return query_tracks(
      conn,
      "SELECT * FROM tracks WHERE id IN (SELECT value FROM json_each(?1)) AND (LOWER(title), "
      "COALESCE(LOWER(artist), ''), COALESCE(LOWER(album), '')) IN (SELECT LOWER(title), "
      "COALESCE(LOWER(artist), ''), COALESCE(LOWER(album), '') FROM tracks WHERE id IN (SELECT "
      "value FROM json_each(?1)) GROUP BY LOWER(title), COALESCE(LOWER(artist), ''), "
      "COALESCE(LOWER(album), '') HAVING COUNT(*) > 1) ORDER BY title COLLATE NOCASE, artist, "
      "path",
      params, ctx);
}

std::string unicode_lower(std::string_view text) {
  return detail::to_lower_full(text);
}

}  // namespace cv::core::db
