/*
 * Keeps past and saved searches in one table, told apart by the `saved` flag, and counts transfers
 * for each user. The writes pass through done, which drops the changed-row count, so an id that
 * matches no row still succeeds. Both search lists come newest first, with ties going to the
 * higher id.
 */
#include "cv/core/db/search_history.hpp"

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"

namespace cv::core::db {

namespace {

Status done(Result<std::uint64_t>&& changed) {
  if (!changed) return fail(std::move(changed.error()));
  return {};
}

}  // namespace

// A repeated query only gets a new time; its id and `saved` flag stay. ON CONFLICT(query) needs a
// unique constraint on that column.
Status record_search(LibraryConnection& conn, std::string_view query, std::int64_t last_used) {
  return done(execute(conn,
                      "INSERT INTO searches (query, saved, last_used) VALUES (?1, 0, ?2)\n"
                      "ON CONFLICT(query) DO UPDATE SET last_used = excluded.last_used",
                      {sql_text(query), sql_int(last_used)}, "recording search"));
}

// Saved searches are listed here too and count towards the limit.
Result<std::vector<SearchHistoryEntry>> search_history(LibraryConnection& conn,
                                                       std::int64_t limit) {
  const SqlValue params[] = {sql_int(limit)};
  return query_list<SearchHistoryEntry>(
      conn,
      "SELECT id, query, saved, last_used FROM searches\n"
      "ORDER BY last_used DESC, id DESC LIMIT ?1",
      params, {"preparing search history", "querying search history", "querying search history"},
      next_search_history_row);
}

Result<std::vector<SearchHistoryEntry>> saved_searches(LibraryConnection& conn) {
  return query_list<SearchHistoryEntry>(
      conn,
      "SELECT id, query, saved, last_used FROM searches\n"
      "WHERE saved = 1 ORDER BY last_used DESC, id DESC",
      {}, {"preparing saved searches", "querying saved searches", "querying saved searches"},
      next_saved_search_row);
}

// Unsaving keeps the row as ordinary history, which clear_search_history then removes.
Status set_search_saved(LibraryConnection& conn, std::int64_t id, bool saved) {
  return done(execute(conn, "UPDATE searches SET saved = ?1 WHERE id = ?2",
                      {sql_int(saved ? 1 : 0), sql_int(id)}, "updating saved search"));
}

// Deletes the row whether it is saved or not.
Status delete_search(LibraryConnection& conn, std::int64_t id) {
  return done(
      execute(conn, "DELETE FROM searches WHERE id = ?1", {sql_int(id)}, "deleting search"));
}

Status clear_search_history(LibraryConnection& conn) {
  return done(execute(conn, "DELETE FROM searches WHERE saved = 0", {}, "clearing search history"));
}

// Counts every transfers row whatever its state; users with equal counts come in no fixed order.
Result<std::vector<PeerDownloads>> peer_download_counts(LibraryConnection& conn) {
  return query_list<PeerDownloads>(
      conn, "SELECT username, COUNT(*) FROM transfers GROUP BY username ORDER BY COUNT(*) DESC", {},
      {"preparing peer stats", "querying peer stats", "collecting peer stats"},
      [](const Statement& s) -> Result<PeerDownloads> {
        auto username = col::text(s, 0);
        if (!username) return fail(std::move(username.error()));
        auto count = col::i64(s, 1);
        if (!count) return fail(std::move(count.error()));
        return PeerDownloads{std::move(*username), *count};
      });
}

}  // namespace cv::core::db
