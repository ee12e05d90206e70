#include "cv/core/db/scan_writes.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/performance_indexes.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/transaction.hpp"

namespace cv::core::db {

namespace {

// Reads by position, so the order here must match kScanRowColumns: id is 0 and device_id is 5. The
// first column that fails ends the row.
Result<ScanRow> read_scan_row(const Statement& s) {
  auto id = col::i64(s, 0);
  if (!id) return fail(std::move(id.error()));
  auto path = col::text(s, 1);
  if (!path) return fail(std::move(path.error()));
  auto size = col::i64(s, 2);
  if (!size) return fail(std::move(size.error()));
  auto mtime = col::i64(s, 3);
  if (!mtime) return fail(std::move(mtime.error()));
  auto unavailable = col::flag(s, 4);
  if (!unavailable) return fail(std::move(unavailable.error()));
  auto device = col::opt_text(s, 5);
  if (!device) return fail(std::move(device.error()));
  // The cast wraps a negative stored size: -1 becomes 18446744073709551615.
  return ScanRow{*id,    std::move(*path), static_cast<std::uint64_t>(*size),
                 *mtime, *unavailable,     std::move(*device)};
}

// As the initial schema made them, to the byte.
struct SearchTrigger {
  std::string_view name;
  std::string_view sql;
};
// FTS5's 'delete' command needs the values that were indexed, which is why the delete and update
// triggers pass the old ones. The update trigger removes the old entry before it adds the new one
// under the same rowid.
constexpr SearchTrigger kSearchTriggers[] = {
    {"tracks_ai",
     "CREATE TRIGGER tracks_ai AFTER INSERT ON tracks BEGIN\n"
     "    INSERT INTO tracks_fts(rowid, title, artist, album, genre)\n"
     "    VALUES (new.id, new.title, new.artist, new.album, new.genre);\n"
     "END"},
    {"tracks_ad",
     "CREATE TRIGGER tracks_ad AFTER DELETE ON tracks BEGIN\n"
     "    INSERT INTO tracks_fts(tracks_fts, rowid, title, artist, album, genre)\n"
     "    VALUES ('delete', old.id, old.title, old.artist, old.album, old.genre);\n"
     "END"},
    {"tracks_au",
     "CREATE TRIGGER tracks_au AFTER UPDATE ON tracks BEGIN\n"
     "    INSERT INTO tracks_fts(tracks_fts, rowid, title, artist, album, genre)\n"
     "    VALUES ('delete', old.id, old.title, old.artist, old.album, old.genre);\n"
     "    INSERT INTO tracks_fts(rowid, title, artist, album, genre)\n"
     "    VALUES (new.id, new.title, new.artist, new.album, new.genre);\n"
     "END"},
};

// The trailing space matters: callers append their WHERE clause directly.
constexpr std::string_view kScanRowColumns =
    "SELECT id, path, file_size, mtime, unavailable, device_id FROM tracks ";

}  // namespace

// Pages by key, not by offset, so rows deleted between two calls do not shift the next page. With
// ids 1, 4 and 9 and a limit of 2, after = 0 gives 1 and 4, and after = 4 gives 9.
Result<std::vector<ScanRow>> scan_rows_after(LibraryConnection& conn, std::int64_t after,
                                             std::int64_t limit) {
  const SqlValue params[] = {sql_int(after), sql_int(limit)};
  return query_list<ScanRow>(
      conn, std::string(kScanRowColumns) + "WHERE id > ?1 ORDER BY id LIMIT ?2", params,
      {"preparing track list", "querying tracks", "collecting tracks"}, read_scan_row);
}

Result<std::optional<ScanRow>> scan_row_at(LibraryConnection& conn, std::string_view path) {
  const SqlValue params[] = {sql_text(path)};
  auto rows = query_list<ScanRow>(
      conn, std::string(kScanRowColumns) + "WHERE path = ?1", params,
      {"querying track by path", "querying track by path", "querying track by path"},
      read_scan_row);
  if (!rows) return fail(std::move(rows.error()));
  // No row at the path is a success holding nothing, kept apart from a failed query.
  if (rows->empty()) return std::optional<ScanRow>();
  return std::optional<ScanRow>(std::move(rows->front()));
}

// The names come back without ids, so `last` carries the id to pass as the next `after`; it equals
// `after` when the page is empty. It is written without a check and must not be null. After a
// failure it may already have moved past rows that were not returned.
Result<std::vector<std::string>> names_after(LibraryConnection& conn, std::string_view table,
                                             std::int64_t after, std::int64_t limit,
                                             std::int64_t* last) {
  // The table name only picks between two fixed statements and never enters the SQL; any name
  // other than "albums" reads artists.
  const bool albums = table == "albums";
  const std::string sql = albums
                              ? "SELECT id, title FROM albums WHERE id > ?1 ORDER BY id LIMIT ?2"
                              : "SELECT id, name FROM artists WHERE id > ?1 ORDER BY id LIMIT ?2";
  const ListContexts contexts =
      albums
          ? ListContexts{"preparing known albums", "querying known albums", "reading known albums"}
          : ListContexts{"preparing known artists", "querying known artists",
                         "reading known artists"};
  const SqlValue params[] = {sql_int(after), sql_int(limit)};
  *last = after;
  return query_list<std::string>(conn, sql, params, contexts,
                                 [&](const Statement& s) -> Result<std::string> {
                                   auto id = col::i64(s, 0);
                                   if (!id) return fail(std::move(id.error()));
                                   *last = *id;
                                   return col::text(s, 1);
                                 });
}

// An id that matches no row still succeeds, since the changed-row count is dropped here.
Status mark_track_available(LibraryConnection& conn, std::int64_t id) {
  auto done = execute(conn, "UPDATE tracks SET unavailable = 0 WHERE id = ?1", {sql_int(id)},
                      "marking available");
  if (!done) return fail(std::move(done.error()));
  return {};
}

// The path is a guard against a row that changed since the caller read it. If track 7 has moved to
// another path, no row matches, nothing is deleted and the answer is false.
Result<bool> delete_track_at(LibraryConnection& conn, std::int64_t id, std::string_view path) {
  auto n = execute(conn, "DELETE FROM tracks WHERE id = ?1 AND path = ?2",
                   {sql_int(id), sql_text(path)}, "deleting track");
  if (!n) return fail(std::move(n.error()));
  return *n > 0;
}

// Guarded by path like delete_track_at. SQLite counts the rows an UPDATE matches, so a track
// already unavailable still answers true.
Result<bool> mark_track_unavailable_at(LibraryConnection& conn, std::int64_t id,
                                       std::string_view path) {
  auto n = execute(conn, "UPDATE tracks SET unavailable = 1 WHERE id = ?1 AND path = ?2",
                   {sql_int(id), sql_text(path)}, "marking unavailable");
  if (!n) return fail(std::move(n.error()));
  return *n > 0;
}

// The two numbers cover each other's gap: data_version moves when another connection commits but
// not for this one's own commits, while the total change count covers rows written here. Both
// belong to the connection, so compare only marks taken on the same one.
Result<WriteMark> write_mark(LibraryConnection& conn) {
  auto version = query_list<std::int64_t>(conn, "PRAGMA data_version", {}, {},
                                          [](const Statement& s) { return col::i64(s, 0); });
  if (!version) return fail(std::move(version.error()).with_context("reading the data version"));
  return WriteMark{sqlite3_total_changes64(conn.handle()), version->empty() ? 0 : version->front()};
}

namespace {

Result<std::vector<IndexDefinition>> track_indexes(LibraryConnection& conn) {
  return query_list<IndexDefinition>(
      conn, "SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'tracks'", {},
      {"checking indexes", "checking indexes", "checking indexes"},
      [](const Statement& s) -> Result<IndexDefinition> {
        auto name = col::text(s, 0);
        if (!name) return fail(std::move(name.error()));
        auto sql = col::opt_text(s, 1);
        if (!sql) return fail(std::move(sql.error()));
        // SQLite stores NULL as the SQL of an index it made itself for a UNIQUE or PRIMARY KEY
        // constraint; it becomes an empty string here.
        return IndexDefinition{std::move(*name), sql->value_or("")};
      });
}

}  // namespace

// The list holds only indexes that exist now, with the SQL the database stores for them. An index
// already missing is not in it, so replaying the list will not make that one.
Result<std::vector<IndexDefinition>> present_performance_indexes(LibraryConnection& conn) {
  auto rows = track_indexes(conn);
  if (!rows) return fail(std::move(rows.error()));
  const auto names = performance_index_names();
  std::erase_if(*rows, [&](const IndexDefinition& ix) {
    // Automatic indexes go too: SQLite refuses to drop them, and they have no text to make them
    // from again.
    return ix.sql.empty() || std::find(names.begin(), names.end(), ix.name) == names.end();
  });
  return rows;
}

// The drops share one transaction, committed only after the last has succeeded. IF EXISTS lets an
// index that is already gone pass.
Status drop_indexes(LibraryConnection& conn, std::span<const IndexDefinition> indexes) {
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()).with_context("dropping indexes"));
  for (const auto& ix : indexes)
    if (auto st = conn.execute_batch("DROP INDEX IF EXISTS \"" + ix.name + "\""); !st)
      return fail(std::move(st.error()).with_context("dropping index " + ix.name));
  if (auto st = tx->commit(); !st)
    return fail(std::move(st.error()).with_context("dropping indexes"));
  return {};
}

// The SQL that SQLite stores has no IF NOT EXISTS, so making an index that is still present fails.
// No transaction is opened here: in a loop, the indexes made before a failure stay unless the
// caller wraps the loop in one.
Status make_index(LibraryConnection& conn, const IndexDefinition& index) {
  if (auto st = conn.execute_batch(index.sql); !st)
    return fail(std::move(st.error()).with_context("creating index " + index.name));
  return {};
}

// Once this commits, writes to tracks no longer reach tracks_fts, and searches by free words miss
// them until catch_up_search_index runs. The missing triggers are the only record of that, and as
// part of the schema they outlast the process.
Status defer_search_index(LibraryConnection& conn) {
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()).with_context("setting the search index aside"));
  for (const auto& t : kSearchTriggers)
    if (auto st = conn.execute_batch("DROP TRIGGER IF EXISTS " + std::string(t.name)); !st)
      return fail(std::move(st.error()).with_context("setting the search index aside"));
  if (auto st = tx->commit(); !st)
    return fail(std::move(st.error()).with_context("setting the search index aside"));
  return {};
}

Status catch_up_search_index(LibraryConnection& conn) {
  auto present = query_list<std::string>(
      conn, "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = 'tracks'", {},
      {"checking the search index", "checking the search index", "checking the search index"},
      [](const Statement& s) { return col::text(s, 0); });
  if (!present) return fail(std::move(present.error()));
  auto missing = [&](const SearchTrigger& t) {
    return std::find(present->begin(), present->end(), t.name) == present->end();
  };
  // With all three triggers present there is nothing to catch up, so a call costs one small query.
  // A single missing one leads to a full rebuild, as the writes it would have passed on are not
  // known.
  if (std::none_of(std::begin(kSearchTriggers), std::end(kSearchTriggers), missing)) return {};
  // The rebuild and the triggers must commit together. Triggers committed first would make a
  // half-done catch-up look finished, and with a gap between the two another connection's write
  // could miss the index.
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()).with_context("making the search index"));
  if (auto st = conn.execute_batch("INSERT INTO tracks_fts(tracks_fts) VALUES ('rebuild')"); !st)
    return fail(std::move(st.error()).with_context("making the search index"));
  // Only the missing ones are made, because CREATE TRIGGER fails on a name that exists.
  for (const auto& t : kSearchTriggers)
    if (missing(t))
      if (auto st = conn.execute_batch(t.sql); !st)
        return fail(std::move(st.error()).with_context("making the search index"));
  if (auto st = tx->commit(); !st)
    return fail(std::move(st.error()).with_context("making the search index"));
  return {};
}

namespace {

std::optional<std::int64_t> pragma_value(LibraryConnection& conn, std::string_view name) {
  auto v = query_list<std::int64_t>(conn, "PRAGMA " + std::string(name), {}, {},
                                    [](const Statement& s) { return col::i64(s, 0); });
  if (!v || v->empty()) return std::nullopt;
  return v->front();
}

// The outcome is dropped because the constructor and destructor that lead here have no result to
// carry it.
void set_pragma(LibraryConnection& conn, std::string_view name, std::int64_t value) {
  (void)conn.execute_batch("PRAGMA " + std::string(name) + " = " + std::to_string(value));
}

bool in_wal(LibraryConnection& conn) {
  auto mode = query_list<std::string>(conn, "PRAGMA journal_mode", {}, {},
                                      [](const Statement& s) { return col::text(s, 0); });
  return mode && mode->size() == 1 && mode->front() == "wal";
}

// SQLite's numbers for synchronous run OFF 0, NORMAL 1, FULL 2, EXTRA 3.
constexpr std::int64_t kSynchronousNormal = 1;
constexpr std::int64_t kTempStoreFile = 1;
constexpr std::int64_t kTempStoreMemory = 2;

}  // namespace

// In KiB, as a negative cache_size takes it: sort runs of about a MiB, each handed to a worker
// thread to sort while the next is filled.
constexpr std::int64_t kIndexBuildCacheKiB = 1000;
// The worker threads of an index's sort, where SQLite's build allows them (Debian's up to 8);
// at 100,000 tracks four make the builds a sixth shorter, eight no shorter than four.
constexpr std::int64_t kIndexBuildThreads = 4;

// Build this outside a transaction: SQLite refuses to change synchronous inside one, and
// set_pragma would hide the refusal.
BatchSettings::BatchSettings(LibraryConnection& conn, Work work) : conn_(conn) {
  // Only in WAL mode, where the database stays whole whatever the crash.
  const bool wal = in_wal(conn);
  // With NORMAL a commit does not sync the log, so a power cut can undo the latest commits. FULL
  // and EXTRA come down to 1; OFF stays as it is.
  change(
      "synchronous", [&](std::int64_t v) { return wal && v > kSynchronousNormal; },
      kSynchronousNormal);
  // SQLite gives a sort no worker threads while its runs are kept in memory, so the index
  // builds keep theirs in temporary files (written, never synced, deleted as they close).
  const std::int64_t temp_store = work == Work::Indexes ? kTempStoreFile : kTempStoreMemory;
  // Changing temp_store deletes the connection's temporary tables, indexes, triggers and views,
  // both here and when the destructor sets it back.
  change(
      "temp_store", [&](std::int64_t v) { return v != temp_store; }, temp_store);
  // Each checkpoint copies the pages written since the last and syncs the file; a batch
  // rewrites the same pages commit after commit, so one copy after it costs a fraction.
  change(
      "wal_autocheckpoint", [&](std::int64_t v) { return wal && v > 0; }, 0);
  if (work == Work::Indexes) {
    change(
        "cache_size", [](std::int64_t v) { return v != -kIndexBuildCacheKiB; },
        -kIndexBuildCacheKiB);
    // Only raised: a connection that already allows 6 threads keeps 6.
    change(
        "threads", [](std::int64_t v) { return v < kIndexBuildThreads; }, kIndexBuildThreads);
  }
}

// Writes back only what change() altered. Turning automatic checkpoints on again copies nothing by
// itself.
BatchSettings::~BatchSettings() {
  for (const auto& [name, value] : saved_) set_pragma(conn_, name, value);
}

// Saves the old value only when it sets a new one: a wal_autocheckpoint of 1000 becomes 0 and 1000
// is kept for the destructor. A setting that cannot be read is not touched, since it could not be
// put back.
void BatchSettings::change(std::string_view name, const std::function<bool(std::int64_t)>& differs,
                           std::int64_t value) {
  const auto now = pragma_value(conn_, name);
  if (!now || !differs(*now)) return;
  set_pragma(conn_, name, value);
  saved_.emplace_back(name, *now);
}

Status checkpoint_after_batch(LibraryConnection& conn) {
  if (!in_wal(conn)) return {};
  // PASSIVE: copies what no reader still needs; the rest waits for the next checkpoint.
  const int rc = sqlite3_wal_checkpoint_v2(conn.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                           nullptr, nullptr);
  // SQLITE_BUSY is no failure here: the log stays valid and a later checkpoint can copy it.
  if (rc != SQLITE_OK && rc != SQLITE_BUSY)
    return fail(Error(sqlite3_errstr(rc)).with_context("copying the write-ahead log"));
  return {};
}

}  // namespace cv::core::db
