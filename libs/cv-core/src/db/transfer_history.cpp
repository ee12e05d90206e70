/*
 * Reads, stores and changes the rows of the transfers table. Full reads take both the SELECT list
 * and the field order from CV_TRANSFER_COLUMNS, so those two cannot drift apart, while the
 * narrower queries number their columns by hand. TransferLookup and TransferWriter each own a
 * prepared statement that is reset at the start of a call, so one object serves many calls, one
 * after another. A transfer is found by username and filename there and by id elsewhere. The two
 * state changes at the end act only if the row is still in the state the caller expects.
 */
#include "cv/core/db/transfer_history.hpp"

#include <fmt/format.h>

#include "row_reader.hpp"
#include "soulseek_text.hpp"

namespace cv::core::db {

namespace {

using detail::RowReader;

// Every column of the row, in its order.
#define CV_TRANSFER_COLUMN_NAME(member, type, key, ...) ", " key
// Each entry expands to a comma, a space and its key, and the literals join at compile time. Two
// keys a and b give ", a, b", and substr(2) cuts the leading separator to leave "a, b".
constexpr std::string_view kColumns =
    std::string_view(CV_TRANSFER_COLUMNS(CV_TRANSFER_COLUMN_NAME)).substr(2);
#undef CV_TRANSFER_COLUMN_NAME

// A row of a query that selects kColumns, in that order.
Result<TransferRow> read_row(const Statement& s) {
  TransferRow r;
  RowReader row(s);
  int column = 0;
// The counter moves on by one per entry, which matches kColumns because both expand the same list.
// A query that selects anything else, or in another order, must not use read_row.
#define CV_READ_TRANSFER_AT(member, type, key, ...) \
  row.read(r.member, detail::column_reader<type>(), column++);
  CV_TRANSFER_COLUMNS(CV_READ_TRANSFER_AT)
#undef CV_READ_TRANSFER_AT
  return row.finish(std::move(r));
}

// Returns std::unexpected, not a Result of one type, so the same helper serves functions with
// different result types.
std::unexpected<Error> failed(Error&& e, std::string_view context) {
  return fail(std::move(e).with_context(std::string(context)));
}

}  // namespace

Result<std::optional<TransferRow>> transfer_by_id(LibraryConnection& conn, std::int64_t id) {
  const SqlValue params[] = {sql_int(id)};
  auto rows =
      query_list<TransferRow>(conn, fmt::format("SELECT {} FROM transfers WHERE id = ?1", kColumns),
                              params, kTransferListContexts, read_row);
  if (!rows) return fail(std::move(rows.error()));
  // No such id is a success with an empty optional. Otherwise the first row is moved out, as the
  // list is thrown away.
  if (rows->empty()) return std::optional<TransferRow>();
  return std::optional<TransferRow>(std::move(rows->front()));
}

Result<std::vector<TransferRow>> transfers_in_states(LibraryConnection& conn,
                                                     std::span<const TransferState> states) {
  // With no states there is nothing to match, so the database is not asked.
  if (states.empty()) return std::vector<TransferRow>();
  std::string marks;
  std::vector<SqlValue> params;
  for (std::size_t i = 0; i < states.size(); ++i) {
    // Only placeholders go into the SQL text; the state names are bound. Three states give "?1,
    // ?2, ?3", and SQLite counts from 1, hence i + 1. A state listed twice adds a placeholder but
    // no second copy of a row.
    marks += fmt::format("{}?{}", i ? ", " : "", i + 1);
    params.push_back(sql_text(transfer_state_text(states[i])));
  }
  // The id settles the order of transfers created at the same time, so the list does not shuffle
  // between calls.
  return query_list<TransferRow>(
      conn,
      fmt::format("SELECT {} FROM transfers WHERE state IN ({}) ORDER BY created_at DESC, id DESC",
                  kColumns, marks),
      params, kTransferListContexts, read_row);
}

Result<std::vector<std::pair<std::string, TransferState>>> transfer_states_of_user(
    LibraryConnection& conn, std::string_view username) {
  using Pair = std::pair<std::string, TransferState>;
  const SqlValue params[] = {sql_text(username)};
  // Reads just the two columns needed, at positions 0 and 1 of this SELECT. There is no ORDER BY,
  // so callers must not count on the order of the pairs.
  return query_list<Pair>(conn, "SELECT filename, state FROM transfers WHERE username = ?1", params,
                          kTransferListContexts, [](const Statement& s) -> Result<Pair> {
                            Pair p;
                            RowReader row(s);
                            row.read(p.first, col::text, 0);
                            row.read(p.second, detail::stored_enum<TransferState>, 1);
                            return row.finish(std::move(p));
                          });
}

// The key columns come from the caller: the lookup reads the others only.
constexpr std::string_view kLookupSql =
    "SELECT id, size_bytes, bytes_transferred, speed_bps, state, error, local_path, created_at, "
    "finished_at FROM transfers WHERE username = ?1 AND filename = ?2";

// Prepares once, so that many finds can share the cost. The statement belongs to conn, so the
// lookup must be gone before that connection is closed.
Result<TransferLookup> TransferLookup::prepare(LibraryConnection& conn) {
  auto stmt = prepare_statement(conn, kLookupSql);
  if (!stmt) return failed(std::move(stmt.error()), kTransferListContexts.prepare);
  return TransferLookup(std::move(*stmt));
}

Result<std::optional<TransferRow>> TransferLookup::find(std::string_view username,
                                                        std::string_view filename) {
  // The previous find leaves the statement on the row it found, and SQLite does not bind to a
  // statement in that state.
  stmt_.reset();
  if (auto b = bind_parameters(stmt_, {sql_text(username), sql_text(filename)}); !b)
    return failed(std::move(b.error()), kTransferListContexts.bind);
  auto more = stmt_.step();
  if (!more) return failed(std::move(more.error()), kTransferListContexts.rows);
  if (!*more) return std::optional<TransferRow>();
  TransferRow r;
  // The WHERE clause has just matched these two, so they are filled in from the arguments.
  r.username = username;
  r.filename = filename;
  RowReader row(stmt_);
  // The positions follow kLookupSql, not kColumns. A column added to or moved in that SELECT needs
  // the same change here.
  row.read(r.id, col::i64, 0);
  row.read(r.size_bytes, col::i64, 1);
  row.read(r.bytes_transferred, col::i64, 2);
  row.read(r.speed_bps, col::i64, 3);
  row.read(r.state, detail::stored_enum<TransferState>, 4);
  row.read(r.error, col::opt_text, 5);
  row.read(r.local_path, col::opt_text, 6);
  row.read(r.created_at, col::i64, 7);
  row.read(r.finished_at, col::opt_i64, 8);
  auto read = row.finish(std::move(r));
  if (!read) return failed(std::move(read.error()), kTransferListContexts.rows);
  return std::optional<TransferRow>(std::move(*read));
}

// Inserts a transfer or updates the one with the same username and filename, which needs a unique
// index on that pair. A write without a local_path keeps the stored one. In the CASE,
// transfers.state is still the old value: completed at 100 written again as completed at 200 keeps
// 100, while failed at 100 then completed at 200 takes 200. Leaving the completed state takes the
// incoming time, even if that is NULL.
Result<TransferWriter> TransferWriter::prepare(LibraryConnection& conn) {
  static constexpr std::string_view kSql = R"(INSERT INTO transfers (
                    username, filename, size_bytes, bytes_transferred, speed_bps,
                    state, error, local_path, finished_at
                 ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)
                 ON CONFLICT(username, filename) DO UPDATE SET
                    size_bytes=excluded.size_bytes,
                    bytes_transferred=excluded.bytes_transferred,
                    speed_bps=excluded.speed_bps,
                    state=excluded.state,
                    error=excluded.error,
                    local_path=COALESCE(excluded.local_path, transfers.local_path),
                    finished_at=CASE
                      WHEN excluded.state = 'completed' AND transfers.state = 'completed'
                      THEN COALESCE(transfers.finished_at, excluded.finished_at)
                      ELSE excluded.finished_at END
                 RETURNING id, local_path, finished_at)";
  auto stmt = prepare_statement(conn, kSql);
  if (!stmt) return fail(std::move(stmt.error()).with_context("upserting transfer"));
  return TransferWriter(std::move(*stmt));
}

Result<TransferRow> TransferWriter::write(const TransferRow& row) {
  auto run = [&]() -> Result<TransferRow> {
    // Makes the statement ready for new values, also when the last write stopped at an error.
    stmt_.reset();
    const SqlValue params[] = {
        sql_text(row.username),      sql_text(row.filename),
        sql_int(row.size_bytes),     sql_int(row.bytes_transferred),
        sql_int(row.speed_bps),      sql_text(transfer_state_text(row.state)),
        sql_opt_text(row.error),     sql_opt_text(row.local_path),
        sql_opt_int(row.finished_at)};
    if (auto b = bind_parameters(stmt_, params); !b) return fail(std::move(b.error()));
    auto more = stmt_.step();
    if (!more) return fail(std::move(more.error()));
    // Both the insert and the update return one row through RETURNING, so none at all is treated
    // as a failure.
    if (!*more) return fail("the upsert returned no row");
    // Starts from the caller's row and replaces the three values the database decides. created_at
    // is neither written nor returned by the upsert, so the result carries the caller's value for
    // it.
    TransferRow stored = row;
    RowReader reader(stmt_);
    reader.read(stored.id, col::i64, 0);
    reader.read(stored.local_path, col::opt_text, 1);
    reader.read(stored.finished_at, col::opt_i64, 2);
    auto done = reader.finish(std::move(stored));
    // Run to the end so the statement's write is complete before the next one.
    if (done) {
      // Outside a transaction SQLite commits as the statement ends, so a failing commit can show
      // up here, after the row was read well. The write then counts as failed.
      auto end = stmt_.step();
      if (!end) return fail(std::move(end.error()));
    }
    return done;
  };
  return with_context(run(), "upserting transfer");
}

// The test and the change are one UPDATE, so a transfer that has moved on in the meantime, say to
// completed, is left as it is and the answer is false. An unknown id also gives false. finished_at
// is not touched.
Result<bool> cancel_vanished_transfer(LibraryConnection& conn, std::int64_t id,
                                      TransferState expected_state) {
  auto changed = execute(conn,
                         "UPDATE transfers SET state = ?3, speed_bps = 0, error = NULL "
                         "WHERE id = ?1 AND state = ?2",
                         {sql_int(id), sql_text(transfer_state_text(expected_state)),
                          sql_text(transfer_state_text(TransferState::Cancelled))},
                         "cancelling transfer");
  if (!changed) return fail(std::move(changed.error()));
  return *changed > 0;
}

Result<bool> fail_interrupted_transfer(LibraryConnection& conn, std::int64_t id,
                                       TransferState expected_state, std::string_view error) {
  // Uses the same guard on the expected state as the cancel above, but stores a reason where that
  // one clears it. That shifts the numbers: ?3 is the error and ?4 the new state, so the values
  // must stay in this order.
  auto changed = execute(conn,
                         "UPDATE transfers SET state = ?4, speed_bps = 0, error = ?3 "
                         "WHERE id = ?1 AND state = ?2",
                         {sql_int(id), sql_text(transfer_state_text(expected_state)),
                          sql_text(error), sql_text(transfer_state_text(TransferState::Failed))},
                         "failing transfer");
  if (!changed) return fail(std::move(changed.error()));
  return *changed > 0;
}

}  // namespace cv::core::db
