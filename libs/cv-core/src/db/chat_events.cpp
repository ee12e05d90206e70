/*
 * Keeps a record of chat events and messages already taken, so a caller can ask whether one was
 * seen before. A key pairs a kind with a text and is built by the two small makers at the top;
 * lookup and recording both turn the kind into the same stored word. Old entries go by age, with a
 * separate cutoff for each kind.
 */
#include "cv/core/db/chat_events.hpp"

#include <vector>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"

namespace cv::core::db {

namespace {

std::string_view kind_text(TakenKind kind) {
  return kind == TakenKind::Event ? "event" : "message";
}

}  // namespace

TakenKey taken_event(std::string_view event_id) {
  return {TakenKind::Event, std::string(event_id)};
}

// Sender "ab" with id "c" gives "2:abc", while sender "a" with id "bc" gives "1:abc".
TakenKey taken_message(std::string_view sender, std::string_view message_id) {
  // Length first: no sender and id can run together into another pair.
  return {TakenKind::Message,
          std::to_string(sender.size()) + ":" + std::string(sender) + std::string(message_id)};
}

Result<bool> chat_event_taken(LibraryConnection& conn, const TakenKey& key) {
  auto rows =
      query_list<bool>(conn, "SELECT 1 FROM chat_events_taken WHERE kind = ?1 AND key = ?2",
                       std::vector<SqlValue>{sql_text(kind_text(key.kind)), sql_text(key.key)},
                       {"reading chat events", "reading chat events", "reading chat events"},
                       [](const Statement&) -> Result<bool> { return true; });
  if (!rows) return fail(std::move(rows.error()));
  return !rows->empty();
}

// Recording a key again keeps the later time: 100 followed by 50 stays 100, so a late repeat
// cannot make an entry old enough to be forgotten sooner.
Status remember_chat_event(LibraryConnection& conn, const TakenKey& key, std::int64_t at_ms) {
  auto done = execute(conn,
                      "INSERT INTO chat_events_taken(kind, key, at) VALUES (?1, ?2, ?3)\n"
                      "ON CONFLICT(kind, key) DO UPDATE SET at = max(at, excluded.at)",
                      {sql_text(kind_text(key.kind)), sql_text(key.key), sql_int(at_ms)},
                      "remembering chat event");
  if (!done) return fail(std::move(done.error()));
  return {};
}

// max() over no rows still answers one row holding NULL, which reads as no value; messages do not
// count here.
Result<std::optional<std::int64_t>> newest_chat_event_ms(LibraryConnection& conn) {
  auto rows = query_list<std::optional<std::int64_t>>(
      conn, "SELECT max(at) FROM chat_events_taken WHERE kind = 'event'", {},
      {"reading chat events", "reading chat events", "reading chat events"},
      [](const Statement& s) { return col::opt_i64(s, 0); });
  if (!rows) return fail(std::move(rows.error()));
  return rows->empty() ? std::nullopt : rows->front();
}

// Both cutoffs are exclusive: an entry stamped exactly at its cutoff stays.
Status forget_chat_events(LibraryConnection& conn, std::int64_t events_before_ms,
                          std::int64_t messages_before_ms) {
  auto done =
      execute(conn,
              "DELETE FROM chat_events_taken WHERE (kind = 'event' AND at < ?1)\n"
              "   OR (kind = 'message' AND at < ?2)",
              {sql_int(events_before_ms), sql_int(messages_before_ms)}, "forgetting chat events");
  if (!done) return fail(std::move(done.error()));
  return {};
}

}  // namespace cv::core::db
