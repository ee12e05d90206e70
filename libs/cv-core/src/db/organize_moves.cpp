/*
 * Keeps a journal of file moves in the organize_moves table, one row per move with its track and
 * both paths. Recording a move yields the row id by which the row is later removed: finishing also
 * points the track at the new path, while forgetting leaves the track as it is. Rows that neither
 * has removed are what the pending list returns.
 */
#include "cv/core/db/organize_moves.hpp"

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"

namespace cv::core::db {

namespace {

constexpr std::string_view kForgetting = "forgetting file move";

Status delete_record(LibraryConnection& conn, std::int64_t move_id) {
  auto run =
      execute(conn, "DELETE FROM organize_moves WHERE id = ?1", {sql_int(move_id)}, kForgetting);
  if (!run) return fail(std::move(run.error()));
  return {};
}

}  // namespace

Result<std::int64_t> record_organize_move(LibraryConnection& conn, std::int64_t track_id,
                                          std::string_view from, std::string_view to) {
  auto run =
      execute(conn, "INSERT INTO organize_moves (track_id, from_path, to_path) VALUES (?1, ?2, ?3)",
              {sql_int(track_id), sql_text(from), sql_text(to)}, "recording file move");
  if (!run) return fail(std::move(run.error()));
  // The rowid belongs to the connection, not to the statement, so it is read before anything else
  // can insert there.
  return conn.last_insert_rowid();
}

Status finish_organize_move(LibraryConnection& conn, const OrganizeMove& move) {
  // The new track path and the removal of the record are committed together. An error in either
  // step returns before the commit, so a record is not dropped while its track still has the old
  // path.
  auto tx = Transaction::begin(conn, Transaction::Mode::Immediate);
  if (!tx) return fail(std::move(tx.error()).with_context("updating track path"));
  if (auto updated = update_track_path(conn, move.track_id, move.to); !updated) return updated;
  if (auto forgot = delete_record(conn, move.id); !forgot) return forgot;
  return with_context(tx->commit(), "updating track path");
}

// An id without a row is no error, as the DELETE then simply matches nothing.
Status forget_organize_move(LibraryConnection& conn, std::int64_t move_id) {
  return delete_record(conn, move_id);
}

Result<std::vector<OrganizeMove>> pending_organize_moves(LibraryConnection& conn) {
  return query_list<OrganizeMove>(
      conn, "SELECT id, track_id, from_path, to_path FROM organize_moves ORDER BY id", {},
      {"reading file moves", "reading file moves", "reading file moves"},
      [](const Statement& s) -> Result<OrganizeMove> {
        OrganizeMove m;
        auto id = col::i64(s, 0);
        if (!id) return fail(std::move(id.error()));
        auto track = col::i64(s, 1);
        if (!track) return fail(std::move(track.error()));
        auto from = col::text(s, 2);
        if (!from) return fail(std::move(from.error()));
        auto to = col::text(s, 3);
        if (!to) return fail(std::move(to.error()));
        // The braces fill the members in order, so the order of the SELECT's columns, the reads
        // above and the struct's fields must agree.
        return OrganizeMove{*id, *track, std::move(*from), std::move(*to)};
      });
}

}  // namespace cv::core::db
