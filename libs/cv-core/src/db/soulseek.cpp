/*
 * Stores and reads transfers, the wishlist, chat lines, search history and auto-share rooms in the
 * library database. Row readers take a statement standing on a row and fetch columns by name, and
 * the list functions hand such readers to query_list. States and kinds are stored as fixed words,
 * written by the `_text` functions and turned back into enum values by stored_value. Free-form
 * state text from the daemon goes through a looser word search instead.
 */
#include "cv/core/db/soulseek.hpp"

#include <algorithm>
#include <chrono>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "row_reader.hpp"
#include "soulseek_text.hpp"
#include "text_case.hpp"

namespace cv::core::db {

namespace {

using detail::RowReader;

// The column list macro expands to one read per entry, so a column added to that list is read here
// without further change. The extra macro arguments are swallowed by the `...`.
Result<TransferRow> read_transfer(const Statement& s) {
  TransferRow r;
  RowReader row(s);
#define CV_READ_TRANSFER_COLUMN(member, type, key, ...) \
  row.read(r.member, detail::column_reader<type>(), key);
  CV_TRANSFER_COLUMNS(CV_READ_TRANSFER_COLUMN)
#undef CV_READ_TRANSFER_COLUMN
  return row.finish(std::move(r));
}

// Columns are looked up by name because list_wishlist selects `*`; their order in the table does
// not matter, but a renamed column does.
Result<WishlistItem> read_wishlist(const Statement& s) {
  WishlistItem w;
  RowReader row(s);
  row.read(w.id, col::i64, "id");
  row.read(w.title, col::text, "title");
  row.read(w.artist, col::opt_text, "artist");
  row.read(w.min_bitrate, col::opt_u32, "min_bitrate");
  row.read(w.lossless_only, col::flag, "lossless_only");
  row.read(w.min_size, col::opt_i64, "min_size");
  row.read(w.max_size, col::opt_i64, "max_size");
  row.read(w.enabled, col::flag, "enabled");
  row.read(w.last_checked, col::opt_i64, "last_checked");
  row.read(w.last_hit, col::opt_i64, "last_hit");
  row.read(w.created_at, col::i64, "created_at");
  return row.finish(std::move(w));
}

std::int64_t unix_now() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // A clock set before 1970 gives a negative count, which is stored as 0.
  return secs < 0 ? 0 : secs;
}

}  // namespace

// These words are the storage format: upsert_transfer writes them and stored_value compares
// against them. Changing one changes how rows already stored are read. The final return covers a
// value outside the enumerators.
std::string_view transfer_state_text(TransferState state) {
  switch (state) {
    case TransferState::Queued:
      return "queued";
    case TransferState::Downloading:
      return "downloading";
    case TransferState::Paused:
      return "paused";
    case TransferState::Completed:
      return "completed";
    case TransferState::Failed:
      return "failed";
    case TransferState::Cancelled:
      return "cancelled";
  }
  return "queued";
}

// Looks for each table word anywhere in the lower-cased text. The first entry found wins, so the
// order of kDaemonStateWords decides when a text contains several words. The result points into
// that table, or is null when no word occurs.
const DaemonStateWord* daemon_state_word(std::string_view daemon_state) {
  const std::string s = detail::ascii_lower(daemon_state);
  for (const DaemonStateWord& w : kDaemonStateWords)
    if (s.find(w.word) != std::string::npos) return &w;
  return nullptr;
}

// Keeps "not recognised" apart from Queued, for callers that must tell the two;
// transfer_state_from_text merges them.
std::optional<TransferState> recognized_transfer_state(std::string_view daemon_state) {
  if (const DaemonStateWord* w = daemon_state_word(daemon_state)) return w->state;
  return std::nullopt;
}

TransferState transfer_state_from_text(std::string_view daemon_state) {
  return recognized_transfer_state(daemon_state).value_or(TransferState::Queued);
}

// The unnamed first parameter only selects the overload by type. The exact comparison comes first,
// so a stored word maps back to its own state without depending on the daemon table's substring
// search. "Completed" with a capital is not an exact match and takes the second path.
TransferState stored_value(TransferState, std::string_view text) {
  for (TransferState state : kTransferStates)
    if (transfer_state_text(state) == text) return state;
  return transfer_state_from_text(text);
}

std::string_view chat_kind_text(ChatKind kind) {
  switch (kind) {
    case ChatKind::Room:
      return "room";
    case ChatKind::PrivateIn:
      return "private_in";
    case ChatKind::PrivateOut:
      return "private_out";
    case ChatKind::System:
      return "system";
  }
  return "system";
}

// The comparison is exact, so "Room" is not "room" and reads as System.
ChatKind stored_value(ChatKind, std::string_view text) {
  for (ChatKind kind : kChatKinds)
    if (chat_kind_text(kind) == text) return kind;
  return ChatKind::System;
}

// One row exists per (username, filename); a second call for the same pair overwrites the other
// listed columns, including clearing `error` or `finished_at` when they are now absent.
// `created_at` is not listed, so an update keeps the row's place in fetch_transfers. RETURNING
// gives the id for an insert and an update alike.
Result<std::int64_t> upsert_transfer(LibraryConnection& conn, const TransferRow& row) {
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
                    local_path=excluded.local_path,
                    finished_at=excluded.finished_at
                 RETURNING id)";
  auto run = [&]() -> Result<std::int64_t> {
    auto stmt = prepare_statement(conn, kSql);
    if (!stmt) return fail(std::move(stmt.error()));
    // The order must follow ?1 to ?9 in the SQL above.
    const SqlValue params[] = {
        sql_text(row.username),      sql_text(row.filename),
        sql_int(row.size_bytes),     sql_int(row.bytes_transferred),
        sql_int(row.speed_bps),      sql_text(transfer_state_text(row.state)),
        sql_opt_text(row.error),     sql_opt_text(row.local_path),
        sql_opt_int(row.finished_at)};
    if (auto b = bind_parameters(*stmt, params); !b) return fail(std::move(b.error()));
    // SQLite applies the whole write during the first step, before it hands out the returned row,
    // so one step is enough.
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail("the upsert returned no row");
    return col::i64(*stmt, 0);
  };
  return with_context(run(), "upserting transfer");
}

Result<std::vector<TransferRow>> fetch_transfers(LibraryConnection& conn) {
  // The id settles the order of transfers created in the same second.
  return query_list<TransferRow>(
      conn, "SELECT * FROM transfers ORDER BY created_at DESC, id DESC", {},
      {"preparing transfer list", "querying transfers", "collecting transfers"}, read_transfer);
}

Result<std::vector<WishlistItem>> list_wishlist(LibraryConnection& conn) {
  return query_list<WishlistItem>(
      conn, "SELECT * FROM wishlist ORDER BY created_at DESC", {},
      {"preparing wishlist", "querying wishlist", "collecting wishlist"}, read_wishlist);
}

// Checked at 1000 with a hit and at 2000 without one, a row ends with last_checked 2000 and
// last_hit 1000. ?1 appears twice but is bound once. An id that matches no row is still a success,
// since the change count is dropped.
Status mark_wishlist_checked(LibraryConnection& conn, std::int64_t id, bool hit) {
  auto r = execute(conn,
                   "UPDATE wishlist SET last_checked = ?1, last_hit = CASE WHEN ?2 THEN ?1 ELSE "
                   "last_hit END WHERE id = ?3",
                   {unix_now(), std::int64_t{hit ? 1 : 0}, id}, "marking wishlist checked");
  if (!r) return fail(std::move(r.error()));
  return {};
}

// First looks for a repeat, then inserts. The lookup answers 0 for "none", which works because the
// ids SQLite assigns by itself start at 1.
Result<std::int64_t> insert_chat_message(LibraryConnection& conn, const ChatMessage& m) {
  // A repeat (the same line in the same second) answers the id of the stored line it repeats,
  // never that of another line. The time index narrows the look to that second's lines.
  auto repeat = [&]() -> Result<std::int64_t> {
    // The numbers, not the order in the text, decide the binding: ?6 comes first here but takes
    // the sixth value, the time.
    auto stmt = prepare_statement(conn,
                                  "SELECT id FROM chat_messages WHERE ts = ?6 AND kind = ?1 AND "
                                  "COALESCE(room, '') = ?2 AND COALESCE(peer, '') = ?3 AND "
                                  "username = ?4 AND text = ?5 LIMIT 1");
    if (!stmt) return fail(std::move(stmt.error()));
    // An empty view without data would bind NULL, which equals nothing.
    const std::string_view room = m.room ? std::string_view(*m.room) : std::string_view("");
    // Absent becomes "" to agree with COALESCE in the query, so a missing room and an empty one
    // count as the same.
    const std::string_view peer = m.peer ? std::string_view(*m.peer) : std::string_view("");
    if (auto b =
            bind_parameters(*stmt, {chat_kind_text(m.kind), room, peer, m.username, m.text, m.ts});
        !b)
      return fail(std::move(b.error()));
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return std::int64_t{0};
    return col::i64(*stmt, 0);
  };
  auto found = with_context(repeat(), "inserting chat message");
  // Returns both a failed lookup and the id of an existing line; only a 0 goes on to the insert.
  if (!found || *found != 0) return found;
  auto r = execute(conn,
                   "INSERT INTO chat_messages(kind, room, peer, username, text, ts)\n"
                   "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                   {chat_kind_text(m.kind), sql_opt_text(m.room), sql_opt_text(m.peer), m.username,
                    m.text, m.ts},
                   "inserting chat message");
  if (!r) return fail(std::move(r.error()));
  // Holds the new row's id only as long as no other insert runs on this connection in between.
  return conn.last_insert_rowid();
}

Result<ChatMessage> next_chat_message_row(const Statement& s) {
  ChatMessage m;
  RowReader row(s);
#define CV_READ_CHAT_COLUMN(member, type, key, ...) \
  row.read(m.member, detail::column_reader<type>(), key);
  CV_CHAT_MESSAGE_COLUMNS(CV_READ_CHAT_COLUMN)
#undef CV_READ_CHAT_COLUMN
  return row.finish(std::move(m));
}

// Works in place: rows fetched newest first come out oldest first.
void reverse_chat_rows(std::vector<ChatMessage>& rows) {
  std::reverse(rows.begin(), rows.end());
}

Result<SearchHistoryEntry> next_search_history_row(const Statement& s) {
  SearchHistoryEntry e;
  RowReader row(s);
  row.read(e.id, col::i64, "id");
  row.read(e.query, col::text, "query");
  row.read(e.saved, col::flag, "saved");
  row.read(e.last_used, col::i64, "last_used");
  return row.finish(std::move(e));
}

// The statement needs no `saved` column: each row it yields is taken as saved, and the flag is set
// here.
Result<SearchHistoryEntry> next_saved_search_row(const Statement& s) {
  SearchHistoryEntry e;
  RowReader row(s);
  row.read(e.id, col::i64, "id");
  row.read(e.query, col::text, "query");
  row.read(e.last_used, col::i64, "last_used");
  e.saved = true;
  return row.finish(std::move(e));
}

// The room is read by position, so it must stay the first selected column.
Result<std::vector<std::string>> auto_share_rooms(LibraryConnection& conn) {
  return query_list<std::string>(
      conn, "SELECT room FROM room_auto_share ORDER BY room", {},
      {"preparing auto-share rooms", "querying auto-share rooms", "collecting auto-share rooms"},
      [](const Statement& s) { return col::text(s, 0); });
}

}  // namespace cv::core::db
