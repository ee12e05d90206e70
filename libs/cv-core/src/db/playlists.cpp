/*
 * Stores and reads playlists of two kinds. An ordinary one keeps its tracks as rows of
 * playlist_tracks, ordered by position; a smart one keeps only rules as JSON, which are parsed and
 * turned into a query each time its tracks are loaded or counted. Loading a playlist's tracks
 * reads its row first and takes one path or the other by the is_smart flag. The functions that
 * edit entries work on playlist_tracks alone and do not check that flag.
 */
#include "cv/core/db/playlists.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/transaction.hpp"
#include "track_columns.hpp"

namespace cv::core::db {

namespace {

std::int64_t unix_now() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // A clock set before 1970 gives a negative count, which is taken as 0.
  return secs < 0 ? 0 : secs;
}

struct PlaylistRow {
  std::int64_t id = 0;
  bool is_smart = false;
  std::optional<std::string> rules_json;
};

// No row with this id is a success holding an empty optional, so the caller can tell a missing
// playlist from a failed read.
Result<std::optional<PlaylistRow>> read_playlist_row(LibraryConnection& conn, std::int64_t id) {
  auto stmt = prepare_statement(
      conn, "SELECT id, name, is_smart, rules_json, created_at FROM playlists WHERE id = ?1");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = bind_parameters(*stmt, {SqlValue(id)}); !b) return fail(std::move(b.error()));
  auto more = stmt->step();
  if (!more) return fail(std::move(more.error()));
  if (!*more) return std::optional<PlaylistRow>();
  PlaylistRow row;
  auto pid = col::i64(*stmt, 0);
  if (!pid) return fail(std::move(pid.error()));
  row.id = *pid;
  // The name and, below, the creation time are read but not kept: a row where either cannot be
  // read fails here.
  if (auto name = col::text(*stmt, 1); !name) return fail(std::move(name.error()));
  auto smart = col::i64(*stmt, 2);
  if (!smart) return fail(std::move(smart.error()));
  row.is_smart = *smart != 0;
  auto rules = col::opt_text(*stmt, 3);
  if (!rules) return fail(std::move(rules.error()));
  row.rules_json = std::move(*rules);
  if (auto created = col::i64(*stmt, 4); !created) return fail(std::move(created.error()));
  return std::optional<PlaylistRow>(std::move(row));
}

// Runs the stored rules against the library as it is now. The current time goes into building the
// query, so the same rules can give other tracks later.
Result<std::vector<Track>> smart_playlist_tracks(LibraryConnection& conn,
                                                 const std::optional<std::string>& rules_json,
                                                 std::uint32_t limit) {
  // A NULL rules column is parsed as an empty rule list, not reported as an error.
  auto rules = parse_smart_rules(rules_json ? std::string_view(*rules_json) : "[]");
  if (!rules) return fail(std::move(rules.error()));
  auto query = build_smart_query(*rules, unix_now());
  // Rules that yield no query give an empty list, not an error and not the whole library.
  if (!query) return std::vector<Track>();
  std::vector<SqlValue> params;
  params.reserve(query->values.size() + 1);
  for (const auto& v : query->values) params.emplace_back(std::string_view(v));
  // The limit comes after the rule values, so with three values it is the fourth parameter. The
  // count below numbers its own limit by the same rule.
  params.emplace_back(static_cast<std::int64_t>(limit));
  return detail::query_tracks(conn, query->sql, params,
                              {"preparing smart playlist query", "querying smart playlist tracks",
                               "collecting smart playlist tracks"});
}

}  // namespace

Result<std::vector<PlaylistSummary>> fetch_playlists(LibraryConnection& conn) {
  // The LEFT JOIN keeps playlists without entries, and counting pt.track_id skips the NULL such a
  // row carries, so they show 0 where COUNT(*) would show 1. Only stored entries are counted: the
  // tracks that a smart playlist's rules match play no part in this number.
  return query_list<PlaylistSummary>(
      conn,
      "SELECT p.id, p.name, p.is_smart, p.rules_json, p.created_at, COUNT(pt.track_id) AS "
      "track_count FROM playlists p LEFT JOIN playlist_tracks pt ON pt.playlist_id = p.id GROUP "
      "BY p.id ORDER BY p.name COLLATE NOCASE",
      {}, {"preparing playlist list", "querying playlists", "collecting playlists"},
      [](const Statement& s) -> Result<PlaylistSummary> {
        PlaylistSummary p;
        auto id = col::i64(s, 0);
        if (!id) return fail(std::move(id.error()));
        auto name = col::text(s, 1);
        if (!name) return fail(std::move(name.error()));
        auto smart = col::i64(s, 2);
        if (!smart) return fail(std::move(smart.error()));
        auto rules = col::opt_text(s, 3);
        if (!rules) return fail(std::move(rules.error()));
        auto created = col::i64(s, 4);
        if (!created) return fail(std::move(created.error()));
        auto count = col::u32(s, 5);
        if (!count) return fail(std::move(count.error()));
        p.id = *id;
        p.name = std::move(*name);
        p.is_smart = *smart != 0;
        p.rules_json = std::move(*rules);
        p.created_at = *created;
        p.track_count = *count;
        return p;
      });
}

// The rules are stored as given, without being parsed here; text that does not parse is reported
// only when the playlist's tracks are loaded.
Result<std::int64_t> insert_smart_playlist(LibraryConnection& conn, std::string_view name,
                                           std::string_view rules_json) {
  auto r = execute(conn, "INSERT INTO playlists(name, is_smart, rules_json) VALUES (?1, 1, ?2)",
                   {name, rules_json}, "creating smart playlist");
  if (!r) return fail(std::move(r.error()));
  return conn.last_insert_rowid();
}

namespace {
// Drops what execute returns on success, so an update or delete that matches no row counts as
// success for the functions below.
Status run_update(LibraryConnection& conn, std::string_view sql,
                  std::initializer_list<SqlValue> params, std::string_view context) {
  auto r = execute(conn, sql, params, context);
  if (!r) return fail(std::move(r.error()));
  return {};
}
}  // namespace

Status update_smart_playlist(LibraryConnection& conn, std::int64_t id, std::string_view name,
                             std::string_view rules_json) {
  // The is_smart condition keeps rules from being written to an ordinary playlist; with such an id
  // nothing changes and the call still succeeds.
  return run_update(
      conn, "UPDATE playlists SET name = ?1, rules_json = ?2 WHERE id = ?3 AND is_smart = 1",
      {name, rules_json, id}, "updating smart playlist");
}

Status rename_playlist(LibraryConnection& conn, std::int64_t id, std::string_view name) {
  return run_update(conn, "UPDATE playlists SET name = ?1 WHERE id = ?2", {name, id},
                    "renaming playlist");
}

Status delete_playlist(LibraryConnection& conn, std::int64_t id) {
  return run_update(conn, "DELETE FROM playlists WHERE id = ?1", {id}, "deleting playlist");
}

// The positions after the removed entry are not moved up. The gap does no harm, since reads only
// sort by position and an append takes the highest plus one; the next move numbers the entries
// afresh.
Status remove_playlist_track(LibraryConnection& conn, std::int64_t playlist_id,
                             std::int64_t track_id) {
  return run_update(conn, "DELETE FROM playlist_tracks WHERE playlist_id = ?1 AND track_id = ?2",
                    {playlist_id, track_id}, "removing playlist track");
}

// Moves one entry by its place in the list, counted from 0, not by its stored position, which may
// have gaps. `to` is the place the entry has afterwards: in A, B, C, D a move from 0 to 2 takes A
// out, leaving B, C, D, and puts it in at 2, giving B, C, A, D.
Status move_playlist_entry(LibraryConnection& conn, std::int64_t playlist_id, std::uint32_t from,
                           std::uint32_t to) {
  const SqlValue id_param[] = {playlist_id};
  auto order = query_list<std::int64_t>(
      conn, "SELECT track_id FROM playlist_tracks WHERE playlist_id = ?1 ORDER BY position",
      id_param, {"preparing move query", "querying playlist order", "collecting playlist order"},
      [](const Statement& s) { return col::i64(s, 0); });
  if (!order) return fail(std::move(order.error()));
  std::vector<std::int64_t>& ids = *order;
  // Must come before the subtraction below, which would wrap round for a size of 0.
  if (ids.empty()) return {};
  const size_t last = ids.size() - 1;
  // Places past the end mean the last entry. After the erase the list is one shorter, so inserting
  // at `last` is inserting at its end, which is still valid.
  const size_t f = std::min<size_t>(from, last);
  const size_t t = std::min<size_t>(to, last);
  const std::int64_t moved = ids[f];
  ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(f));
  ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(t), moved);

  // One transaction: a failed insert must not leave the playlist short of entries.
  auto tx = Transaction::begin(conn, Transaction::Mode::Immediate);
  if (!tx) return fail(std::move(tx.error()).with_context("starting playlist move"));
  // All entries go before any is written back, so no new position can meet an old one still in the
  // table.
  if (auto cleared = run_update(conn, "DELETE FROM playlist_tracks WHERE playlist_id = ?1",
                                {playlist_id}, "clearing playlist positions");
      !cleared)
    return cleared;
  auto stmt = prepare_statement(
      conn, "INSERT INTO playlist_tracks(playlist_id, track_id, position) VALUES (?1, ?2, ?3)");
  if (!stmt) return fail(std::move(stmt.error()).with_context("rewriting playlist position"));
  for (size_t i = 0; i < ids.size(); ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
    // round starts with a reset.
    stmt->reset();
    // The index becomes the position, so the entries end up numbered from 0 without gaps.
    if (auto b = bind_parameters(*stmt, {playlist_id, ids[i], static_cast<std::int64_t>(i)}); !b)
      return fail(std::move(b.error()).with_context("rewriting playlist position"));
    if (auto run = execute_prepared(*stmt); !run)
      return fail(std::move(run.error()).with_context("rewriting playlist position"));
  }
  if (auto committed = tx->commit(); !committed)
    return fail(std::move(committed.error()).with_context("rewriting playlist position"));
  return {};
}

Result<std::int64_t> insert_playlist(LibraryConnection& conn, std::string_view name) {
  // Only the name is given; the kind, the rules and the creation time are left to the table's
  // defaults.
  auto r = execute(conn, "INSERT INTO playlists(name) VALUES (?1)", {name}, "creating playlist");
  if (!r) return fail(std::move(r.error()));
  return conn.last_insert_rowid();
}

Result<bool> is_smart_playlist(LibraryConnection& conn, std::int64_t playlist_id) {
  const SqlValue id_param[] = {playlist_id};
  auto smart = query_list<bool>(conn, "SELECT is_smart FROM playlists WHERE id = ?1", id_param,
                                {"reading playlist", "reading playlist", "reading playlist"},
                                [](const Statement& s) { return col::flag(s, 0); });
  if (!smart) return fail(std::move(smart.error()));
  // An id without a playlist gives false, not an error.
  return !smart->empty() && smart->front();
}

Status insert_playlist_track(LibraryConnection& conn, std::int64_t playlist_id,
                             std::int64_t track_id) {
  // A track already in the playlist is not added again: the SELECT then yields no row, and the
  // call still succeeds. The new position is one past the highest, so entries at 0, 1 and 3 are
  // followed by 4, and an empty playlist starts at 0. Check and insert are one statement, so no
  // other write can come between them.
  auto r = execute(conn,
                   "INSERT INTO playlist_tracks(playlist_id, track_id, position) SELECT ?1, ?2, "
                   "COALESCE((SELECT MAX(position) + 1 FROM playlist_tracks WHERE playlist_id = "
                   "?1), 0) WHERE NOT EXISTS ( SELECT 1 FROM playlist_tracks WHERE playlist_id = "
                   "?1 AND track_id = ?2 )",
                   {playlist_id, track_id}, "appending playlist track");
  if (!r) return fail(std::move(r.error()));
  return {};
}

// The limit sits inside the subquery and caps the count: with 500 matches and a limit of 100 the
// result is 100, as many as a load with that limit would return.
Result<std::uint32_t> count_smart_playlist_tracks(LibraryConnection& conn,
                                                  std::string_view rules_json,
                                                  std::uint32_t limit) {
  auto rules = parse_smart_rules(rules_json);
  if (!rules) return fail(std::move(rules.error()));
  auto query = build_smart_query(*rules, unix_now());
  if (!query) return 0u;
  // The same rows as the read, without its sort: only how many there are matters.
  const auto order = query->sql.rfind(" ORDER BY ");
  // Cutting at the last ORDER BY also removes whatever follows it, so a LIMIT is added again here.
  // Its parameter is numbered just after the rule values: with two of them it reads LIMIT ?3. Were
  // there no ORDER BY, rfind would give npos and substr would keep the whole text.
  const std::string sql = fmt::format("SELECT COUNT(*) FROM ({} LIMIT ?{})",
                                      query->sql.substr(0, order), query->values.size() + 1);
  std::vector<SqlValue> params;
  params.reserve(query->values.size() + 1);
  for (const auto& v : query->values) params.emplace_back(std::string_view(v));
  params.emplace_back(static_cast<std::int64_t>(limit));
  auto counted =
      query_list<std::uint32_t>(conn, sql, params,
                                {"preparing smart playlist count", "counting smart playlist tracks",
                                 "collecting smart playlist count"},
                                [](const Statement& s) { return col::u32(s, 0); });
  if (!counted) return fail(std::move(counted.error()));
  return counted->empty() ? 0u : counted->front();
}

// An unknown id is an error here, so an empty list means a playlist that exists but has no tracks
// to give.
Result<std::vector<Track>> load_playlist_tracks(LibraryConnection& conn, std::int64_t playlist_id,
                                                std::uint32_t limit) {
  auto row = with_context(read_playlist_row(conn, playlist_id), "querying playlist");
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(fmt::format("playlist {} not found", playlist_id));
  // Stored entries are not looked at for a smart playlist, even if it has some.
  if ((*row)->is_smart) return smart_playlist_tracks(conn, (*row)->rules_json, limit);
  const SqlValue params[] = {playlist_id};
  return detail::query_tracks(
      conn,
      "SELECT t.* FROM playlist_tracks pt JOIN tracks t ON t.id = pt.track_id WHERE "
      "pt.playlist_id = ?1 ORDER BY pt.position",
      params,
      {"preparing playlist tracks", "querying playlist tracks", "collecting playlist tracks"});
}

}  // namespace cv::core::db
