/*
 * Reads stored chat messages by room or by private peer, lists the peers, and keeps a per-room
 * auto-share switch. Both history calls go through one page reader, which builds the SQL, runs it
 * and turns the newest-first rows around. The reads share a loop that prepares, binds, steps and
 * converts, and gives each failure the text of its stage. The switch is the presence of a row:
 * turning it on inserts the room, turning it off deletes it.
 */
#include "cv/core/db/chat_history.hpp"

#include <initializer_list>
#include <string>
#include <utility>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"

namespace cv::core::db {

namespace {

struct StepContexts {
  std::string_view prepare;
  std::string_view query;
  std::string_view collect;
};

// Adds the stage's text to the error and wraps it again, so a caller can return it as any Result.
std::unexpected<Error> failed(Error&& e, std::string_view context) {
  e.context(std::string(context));
  return std::unexpected(std::move(e));
}

// One read of a history query: a failure to compile, to run or to read a row each answers
// its own text.
template <class T, class Read>
Result<std::vector<T>> read_rows(LibraryConnection& conn, std::string_view sql,
                                 std::initializer_list<SqlValue> params, const StepContexts& ctx,
                                 Read&& read) {
  auto stmt = prepare_statement(conn, sql);
  if (!stmt) return failed(std::move(stmt.error()), ctx.prepare);
  // A binding failure counts as part of running the query, so it carries the query text and not
  // the prepare one.
  if (auto bound = bind_parameters(*stmt, params); !bound)
    return failed(std::move(bound.error()), ctx.query);
  std::vector<T> out;
  while (true) {
    auto more = stmt->step();
    if (!more) return failed(std::move(more.error()), ctx.query);
    // A step that succeeds but answers false marks the end of the rows; no rows at all gives an
    // empty list, not an error.
    if (!*more) break;
    Result<T> row = read(*stmt);
    if (!row) return failed(std::move(row.error()), ctx.collect);
    out.push_back(std::move(*row));
  }
  return out;
}

// One thread's page: `column` names the thread. Newest first so LIMIT keeps the newest lines
// (walking the thread's time index backwards, whose entries end in the id); the reply reads
// oldest first.
Result<std::vector<ChatMessage>> thread_history(LibraryConnection& conn, std::string_view column,
                                                std::string_view key, std::uint32_t limit,
                                                std::optional<std::int64_t> before,
                                                const StepContexts& ctx) {
  // The SQL and the values bound below must agree: ?3 stands in the text only when `before` is
  // set, and only then is a third value passed.
  const std::string sql = thread_history_sql(column, before.has_value());
  auto rows =
      before ? read_rows<ChatMessage>(conn, sql, {sql_text(key), sql_int(limit), sql_int(*before)},
                                      ctx, next_chat_message_row)
             : read_rows<ChatMessage>(conn, sql, {sql_text(key), sql_int(limit)}, ctx,
                                      next_chat_message_row);
  if (rows) reverse_chat_rows(*rows);
  return rows;
}

}  // namespace

// The column name is pasted into the SQL, as a name cannot be bound, so it must be a fixed column
// name and never text from a user; the callers here pass the literals "room" and "peer".
std::string thread_history_sql(std::string_view column, bool before) {
  std::string sql = "SELECT * FROM chat_messages WHERE " + std::string(column) + " = ?1";
  // Compares time first, then id, so messages sharing a time are neither skipped nor repeated
  // between pages. With `before` at time 100 and id 7, (100, 6) and (99, 9) qualify but (100, 8)
  // does not. If no message has that id, the subquery gives NULL, nothing compares as less and the
  // page is empty.
  if (before) sql += " AND (ts, id) < (SELECT ts, id FROM chat_messages WHERE id = ?3)";
  return sql + " ORDER BY ts DESC, id DESC LIMIT ?2";
}

Result<std::vector<ChatMessage>> room_chat_history(LibraryConnection& conn, std::string_view room,
                                                   std::uint32_t limit,
                                                   std::optional<std::int64_t> before) {
  return thread_history(
      conn, "room", room, limit, before,
      {"preparing room messages", "querying room messages", "collecting room messages"});
}

Result<std::vector<ChatMessage>> private_chat_history(LibraryConnection& conn,
                                                      std::string_view peer, std::uint32_t limit,
                                                      std::optional<std::int64_t> before) {
  return thread_history(
      conn, "peer", peer, limit, before,
      {"preparing private messages", "querying private messages", "collecting private messages"});
}

// The peer with the latest message comes first; rows without a peer are left out.
Result<std::vector<std::string>> private_chat_peers(LibraryConnection& conn) {
  return read_rows<std::string>(
      conn,
      "SELECT peer FROM chat_messages WHERE peer IS NOT NULL "
      "GROUP BY peer ORDER BY MAX(ts) DESC",
      {}, {"preparing private peers", "querying private peers", "collecting private peers"},
      [](const Statement& s) { return col::text(s, 0); });
}

Result<bool> room_auto_share(LibraryConnection& conn, std::string_view room) {
  auto count = read_rows<std::int64_t>(
      conn, "SELECT COUNT(*) FROM room_auto_share WHERE room = ?1", {sql_text(room)},
      {"querying auto-share", "querying auto-share", "querying auto-share"},
      [](const Statement& s) { return col::i64(s, 0); });
  if (!count) return fail(std::move(count.error()));
  return !count->empty() && count->front() > 0;
}

// Turning the switch off for a room that has no row deletes nothing and still succeeds.
Status set_room_auto_share(LibraryConnection& conn, std::string_view room, bool enabled) {
  auto changed = enabled ? execute(conn, "INSERT OR IGNORE INTO room_auto_share(room) VALUES (?1)",
                                   {sql_text(room)}, "enabling auto-share")
                         : execute(conn, "DELETE FROM room_auto_share WHERE room = ?1",
                                   {sql_text(room)}, "disabling auto-share");
  if (!changed) return fail(std::move(changed.error()));
  return {};
}

}  // namespace cv::core::db
