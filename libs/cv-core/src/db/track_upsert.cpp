// The track upsert (tracks.hpp): a file's row inserted or its scanned columns refreshed, for
// one row or many in one statement, and the plain insert of rows whose paths no row holds.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <type_traits>

#include <sqlite3.h>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "row_reader.hpp"

namespace cv::core::db {

namespace {

SqlValue upsert_value(const std::string& v) {
  return sql_text(v);
}
SqlValue upsert_value(const std::optional<std::string>& v) {
  return sql_opt_text(v);
}
SqlValue upsert_value(std::int64_t v) {
  return sql_int(v);
}
// Held unsigned, stored signed: a value past the signed range is stored as its largest.
SqlValue upsert_value(std::uint64_t v) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return sql_int(static_cast<std::int64_t>(std::min(v, kMax)));
}
template <class T>
SqlValue upsert_value(const std::optional<T>& v) {
  if constexpr (std::is_floating_point_v<T>)
    return sql_opt_real(v);
  else
    return sql_opt_int(v);
}

constexpr auto kNewTrackColumns = std::to_array<std::string_view>({
#define CV_NEW_TRACK_COLUMN(name, type, in_new_track, in_file_tags) \
  CV_TRACK_IF_##in_new_track(#name, )
    CV_TRACK_FIELDS(CV_NEW_TRACK_COLUMN)
#undef CV_NEW_TRACK_COLUMN
});

// NewTrack's columns, row after row, bound as ?1..?n in column order. A row already at the
// path takes the new values and keeps its id, counts, rating, lyrics and marks; it is
// available again. `insert_only`: the plain insert, refused on a path already held.
std::string make_upsert_sql(std::size_t rows, bool insert_only = false) {
  std::vector<std::string> tuples;
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<std::string> placeholders;
    for (std::size_t i = 0; i < kNewTrackColumns.size(); ++i)
      placeholders.push_back(fmt::format("?{}", r * kNewTrackColumns.size() + i + 1));
    tuples.push_back(fmt::format("({})", fmt::join(placeholders, ", ")));
  }
  if (insert_only)
    return fmt::format("INSERT INTO tracks ({}) VALUES {}", fmt::join(kNewTrackColumns, ", "),
                       fmt::join(tuples, ", "));
  std::vector<std::string> updates;
  for (std::string_view c : kNewTrackColumns)
    if (c != "path") updates.push_back(fmt::format("{0}=excluded.{0}", c));
  updates.push_back("unavailable=0");
  // RETURNING gives the row's id on the update path too, where the last inserted row id
  // would name some other row; with the path, since it gives the rows in no set order.
  return fmt::format(
      "INSERT INTO tracks ({}) VALUES {} ON CONFLICT(path) DO UPDATE SET {} RETURNING id, path",
      fmt::join(kNewTrackColumns, ", "), fmt::join(tuples, ", "), fmt::join(updates, ", "));
}

void add_upsert_values(std::vector<SqlValue>& out, const NewTrack& t) {
  out.insert(out.end(), {
#define CV_NEW_TRACK_VALUE(name, type, in_new_track, in_file_tags) \
  CV_TRACK_IF_##in_new_track(upsert_value(t.name), )
                            CV_TRACK_FIELDS(CV_NEW_TRACK_VALUE)
#undef CV_NEW_TRACK_VALUE
                        });
}

}  // namespace

TrackUpsert::TrackUpsert(LibraryConnection& conn, Statement single) : conn_(&conn) {
  by_rows_.resize(kMaxRows);
  by_rows_[0] = std::move(single);
  inserts_.resize(kMaxRows);
}

Result<Statement*> TrackUpsert::statement(std::vector<Statement>& kept,
                                          std::span<const NewTrack> rows, bool insert_only,
                                          std::vector<SqlValue>& params) {
  if (rows.size() > kMaxRows) return fail("upserting tracks: too many rows for one statement");
  Statement& stmt = kept[rows.size() - 1];
  if (!stmt.handle()) {
    auto prepared = prepare_statement(*conn_, make_upsert_sql(rows.size(), insert_only));
    if (!prepared) return fail(std::move(prepared.error()).with_context("upserting tracks"));
    stmt = std::move(*prepared);
  }
  params.reserve(rows.size() * kNewTrackColumns.size());
  for (const NewTrack& t : rows) add_upsert_values(params, t);
  return &stmt;
}

Result<TrackUpsert> TrackUpsert::prepare(LibraryConnection& conn) {
  auto stmt = prepare_statement(conn, make_upsert_sql(1));
  if (!stmt) return fail(std::move(stmt.error()).with_context("upserting track"));
  return TrackUpsert(conn, std::move(*stmt));
}

Result<std::int64_t> TrackUpsert::run(const NewTrack& t) {
  auto ids = run(std::span<const NewTrack>(&t, 1));
  if (!ids) return fail(std::move(ids.error()));
  return ids->front();
}

Result<std::vector<std::int64_t>> TrackUpsert::run(std::span<const NewTrack> rows) {
  if (rows.empty()) return std::vector<std::int64_t>();
  std::vector<SqlValue> params;
  auto kept = statement(by_rows_, rows, false, params);
  if (!kept) return fail(std::move(kept.error()));
  Statement& stmt = **kept;
  auto once = [&]() -> Result<std::vector<std::int64_t>> {
    // The rows outlive the run: the reset below clears the bindings.
    if (auto b = bind_parameters_in_place(stmt, params); !b) return fail(std::move(b.error()));
    std::vector<std::int64_t> ids(rows.size(), 0);
    std::vector<bool> found(rows.size(), false);
    std::size_t returned = 0;
    std::string spare;
    while (true) {
      auto more = stmt.step();
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      auto id = col::i64(stmt, 0);
      if (!id) return fail(std::move(id.error()));
      auto path = col::text_view(stmt, 1, spare);
      if (!path) return fail(std::move(path.error()));
      ++returned;
      // A path given twice names one row: every place with it gets its id.
      for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k].path == *path) {
          ids[k] = *id;
          found[k] = true;
        }
    }
    if (returned != rows.size() || std::find(found.begin(), found.end(), false) != found.end())
      return fail("the upsert returned no row");
    return ids;
  };
  auto ids = once();
  stmt.reset();
  return with_context(std::move(ids), rows.size() == 1 ? "upserting track" : "upserting tracks");
}

Result<std::vector<std::int64_t>> TrackUpsert::run_new(std::span<const NewTrack> rows) {
  if (rows.empty()) return std::vector<std::int64_t>();
  std::vector<SqlValue> params;
  auto kept = statement(inserts_, rows, true, params);
  if (!kept) return fail(std::move(kept.error()));
  Statement& stmt = **kept;
  Status done = bind_parameters_in_place(stmt, params);
  if (done) {
    auto more = stmt.step();
    if (!more) done = fail(std::move(more.error()));
  }
  const bool taken = !done && sqlite3_extended_errcode(conn_->handle()) == SQLITE_CONSTRAINT_UNIQUE;
  stmt.reset();
  // The refused statement stored none of its rows.
  if (taken) return run(rows);
  if (!done) return fail(std::move(done.error()).with_context("upserting tracks"));
  auto id_at = [&](std::string_view path) -> Result<std::int64_t> {
    const SqlValue param[] = {sql_text(path)};
    auto found =
        query_list<std::int64_t>(*conn_, "SELECT id FROM tracks WHERE path = ?1", param,
                                 {"upserting tracks", "upserting tracks", "upserting tracks"},
                                 [](const Statement& s) { return col::i64(s, 0); });
    if (!found) return fail(std::move(found.error()));
    if (found->size() != 1) return fail("upserting tracks: the upsert returned no row");
    return found->front();
  };
  // AUTOINCREMENT gives the rows of one statement the ids after the largest, in their order:
  // the first row's id, read back, holds that to account; else each row's is read.
  const auto n = static_cast<std::int64_t>(rows.size());
  const std::int64_t first = sqlite3_last_insert_rowid(conn_->handle()) - n + 1;
  auto at_first = id_at(rows.front().path);
  if (!at_first) return fail(std::move(at_first.error()));
  std::vector<std::int64_t> ids(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (*at_first == first) {
      ids[k] = first + static_cast<std::int64_t>(k);
      continue;
    }
    auto id = id_at(rows[k].path);
    if (!id) return fail(std::move(id.error()));
    ids[k] = *id;
  }
  return ids;
}

Result<std::int64_t> upsert_track(LibraryConnection& conn, const NewTrack& t) {
  auto upsert = TrackUpsert::prepare(conn);
  if (!upsert) return fail(std::move(upsert.error()));
  return upsert->run(t);
}

}  // namespace cv::core::db
