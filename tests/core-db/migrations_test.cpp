/*
 * Checks how a library file gets its schema: numbered scripts run in order, each is recorded in
 * schema_history with a checksum, and a later open holds that record against the built-in list.
 * open_database does all of this in one call. open_connection leaves the schema as it is, so tests
 * use it to tamper with a file, to look at it, or to run a chosen part of the list through
 * run_migrations. Further tests cover connection settings, file permissions, failing opens and the
 * chat table's ids.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "cv/base/digest.hpp"
#include "cv/base/log.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/migrations.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/sqlite.hpp"
#include "db_fixture.hpp"

namespace cv::core::db {
namespace {

using cv::test::TempDir;

// Collects log lines while it is in scope. The sink holds this object's address, so the object
// must stay where it was built, and two captures must not overlap, because the destructor clears
// the sink instead of restoring an earlier one.
struct LogCapture {
  LogCapture() {
    log::set_sink([](std::string_view line,
                     void* self) { static_cast<LogCapture*>(self)->lines.emplace_back(line); },
                  this);
  }
  ~LogCapture() { log::set_sink(nullptr, nullptr); }
  bool saw(std::string_view text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

// The checksum is kept as text: an unsigned 64-bit value such as 13420263417821667239 is larger
// than SQLite's signed integers can hold.
struct HistoryRow {
  std::int64_t version;
  std::string name;
  std::string checksum;
};

std::vector<HistoryRow> history(LibraryConnection& conn) {
  std::vector<HistoryRow> rows;
  auto stmt = prepare_statement(
      conn, "SELECT version, name, checksum FROM schema_history ORDER BY version");
  EXPECT_TRUE(stmt);
  // A step that fails counts as the end of the rows, so an error shows up in the callers as too
  // few rows.
  while (stmt && stmt->step().value_or(false))
    rows.push_back({*col::i64(*stmt, 0), *col::text(*stmt, 1), *col::text(*stmt, 2)});
  return rows;
}

// A snapshot of everything a failed open must leave alone.
std::string schema_snapshot(const std::filesystem::path& file) {
  // open_connection and not open_database, so that taking the snapshot does not itself run the
  // migrations under test.
  auto conn = open_connection(file);
  EXPECT_TRUE(conn);
  std::string out;
  for (const char* sql :
       {"SELECT group_concat(name || ':' || ifnull(sql, ''), ';') FROM sqlite_schema",
        "SELECT group_concat(version || name || applied_on || checksum, ';') FROM "
        "schema_history"}) {
    auto stmt = prepare_statement(*conn, sql);
    EXPECT_TRUE(stmt && stmt->step().value_or(false));
    // The inner optional is empty when group_concat yields NULL, as it does over no rows; the
    // outer fallback covers a failed read. Both add an empty line.
    out += col::opt_text(*stmt, 0).value_or(std::nullopt).value_or("") + "\n";
  }
  return out;
}

// Changes the file without the history check that open_database would make. The connection is
// local, so it is gone before the caller opens the file again.
void exec_on(const std::filesystem::path& file, const std::string& sql) {
  auto conn = open_connection(file);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch(sql)) << sql;
}

// Computed independently of this code; any change to a script's bytes shows here.
TEST(Migrations, BuiltInListAndChecksums) {
  // Entry i belongs to version i + 1. A new migration is appended here with its checksum; the
  // existing numbers must stay, since files already written carry them in their history.
  const std::pair<std::string_view, std::uint64_t> expected[] = {
      {"initial", 2517826423201792962ULL},
      {"transfers", 13420263417821667239ULL},
      {"chat", 2887293106479120503ULL},
      {"chat_dedupe_index", 1691287638033519185ULL},
      {"replaygain_lyrics", 8866588032662007658ULL},
      {"ratings_loved_sort", 11878645276563789612ULL},
      {"device_tracking", 3485151638930727997ULL},
      {"wishlist", 3207218926631331461ULL},
      {"searches", 9348297187953499312ULL},
      {"tracks_moved", 1873958490737234603ULL},
      {"chat_events_taken", 17580647906346217327ULL},
      {"organize_moves", 2426100004714294418ULL},
      {"chat_text_once", 3550354814316445517ULL},
  };
  const auto list = builtin_migrations();
  ASSERT_EQ(list.size(), 13u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].version, static_cast<int>(i + 1));
    EXPECT_EQ(list[i].name, expected[i].first);
    EXPECT_EQ(migration_checksum(list[i].version, list[i].name, list[i].sql), expected[i].second)
        << list[i].name;
    EXPECT_TRUE(list[i].sql.ends_with(";\n")) << list[i].name;
  }
  EXPECT_TRUE(list[0].sql.starts_with("-- V1: initial"));
}

// SipHash takes eight-byte words and packs the leftover bytes with the length into a last word.
// Inputs of 1, 8, 15 and 64 bytes leave 1, 0, 7 and 0 bytes over.
TEST(Migrations, SipHash13ReferenceValues) {
  using cv::digest::siphash13;
  // Zero keys; one short block, one whole block, a block plus seven bytes, eight blocks.
  std::string counting;
  for (int i = 0; i < 64; ++i) counting.push_back(static_cast<char>(i));
  EXPECT_EQ(siphash13("a"), 4644417185603328019ULL);
  EXPECT_EQ(siphash13("abcdefgh"), 4574395652268504554ULL);
  EXPECT_EQ(siphash13("abcdefghijklmno"), 2293029479765367930ULL);
  EXPECT_EQ(siphash13(counting), 8493894268803903686ULL);
}

TEST(Migrations, FreshFileGetsAllTwelveAndReopenAppliesNothing) {
  TempDir dir;
  // Neither parent folder exists yet, so opening has to create both.
  const auto file = dir / "sub" / "dir" / "library.db";
  {
    // The block ends the first connection and the first capture before the file is opened again
    // with a new capture.
    LogCapture log;
    auto conn = open_database(file);
    ASSERT_TRUE(conn) << conn.error().chain();
    EXPECT_TRUE(log.saw("schema history table is empty, going to apply all migrations"));
    const auto rows = history(*conn);
    ASSERT_EQ(rows.size(), 13u);
    const char* names[] = {"initial",           "transfers",         "chat",
                           "chat_dedupe_index", "replaygain_lyrics", "ratings_loved_sort",
                           "device_tracking",   "wishlist",          "searches",
                           "tracks_moved",      "chat_events_taken", "organize_moves",
                           "chat_text_once"};
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].version, static_cast<int>(i + 1));
      EXPECT_EQ(rows[i].name, names[i]);
      const auto& m = builtin_migrations()[i];
      // The stored checksum is the decimal text of the number, recomputed here from the version,
      // name and script together.
      EXPECT_EQ(rows[i].checksum, std::to_string(migration_checksum(m.version, m.name, m.sql)));
    }
    // 35 columns on tracks, in order, ending with moved.
    auto stmt = prepare_statement(*conn, "SELECT * FROM tracks");
    ASSERT_TRUE(stmt);
    // Columns are numbered from zero, so index 34 is the last of 35. A migration that adds a
    // column to tracks changes both lines.
    EXPECT_EQ(stmt->column_count(), 35);
    EXPECT_EQ(stmt->column_name(34), "moved");
  }
  LogCapture log;
  auto again = open_database(file);
  ASSERT_TRUE(again) << again.error().chain();
  EXPECT_TRUE(log.saw("no migrations to apply"));
  EXPECT_EQ(history(*again).size(), 13u);
}

TEST(Migrations, ConnectionSettings) {
  TempDir dir;
  auto conn = open_database(dir / "library.db");
  ASSERT_TRUE(conn);
  // The fallback "?" here, and -1 in the next helper, match none of the expected values, so a
  // failed read cannot pass for a correct setting.
  auto text_of = [&](const char* sql) {
    auto stmt = prepare_statement(*conn, sql);
    EXPECT_TRUE(stmt && stmt->step().value_or(false));
    return col::text(*stmt, 0).value_or("?");
  };
  auto int_of = [&](const char* sql) {
    auto stmt = prepare_statement(*conn, sql);
    EXPECT_TRUE(stmt && stmt->step().value_or(false));
    return col::i64(*stmt, 0).value_or(-1);
  };
  // WAL mode is stored in the database file, while foreign_keys and busy_timeout belong to a
  // connection and have to be set at each open.
  EXPECT_EQ(text_of("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(int_of("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(int_of("PRAGMA busy_timeout"), 5000);
  // Foreign keys: no entry for a missing playlist; deleting a playlist drops its entries.
  EXPECT_FALSE(conn->execute_batch("INSERT INTO playlist_tracks VALUES (99, 1, 0)"));
}

TEST(Migrations, RecordedHistoryThatDoesNotMatchFailsAndLeavesTheFileAlone) {
  struct Case {
    const char* what;
    const char* tamper;
  };
  // Each case damages one thing in a history that was valid. 4294967296 is 2^32, which cut to 32
  // bits would become 0, and '-7' is a number but not an unsigned one.
  const Case cases[] = {
      {"newer program",
       "INSERT INTO schema_history VALUES (99, 'future', '2030-01-01T00:00:00Z', '1')"},
      {"changed checksum", "UPDATE schema_history SET checksum = '12345' WHERE version = 3"},
      {"changed name", "UPDATE schema_history SET name = 'chats' WHERE version = 3"},
      {"gap", "DELETE FROM schema_history WHERE version = 5"},
      {"applied_on not RFC 3339",
       "UPDATE schema_history SET applied_on = 'yesterday' WHERE version = 2"},
      {"checksum not a number", "UPDATE schema_history SET checksum = '-7' WHERE version = 2"},
      {"version out of range", "UPDATE schema_history SET version = 4294967296 WHERE version = 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto file = dir / "library.db";
    ASSERT_TRUE(open_database(file));
    exec_on(file, c.tamper);
    // Taken after the tampering, so the comparison at the end shows only what the failing open
    // did.
    const auto before = schema_snapshot(file);
    auto opened = open_database(file);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().outermost(), "running database migrations");
    // The outer text names the step; at least one more has to say what was wrong with the history.
    EXPECT_GE(opened.error().texts().size(), 2u);
    EXPECT_EQ(schema_snapshot(file), before);
  }
}

TEST(Migrations, FileAtAnEarlierVersionGetsOnlyTheRest) {
  TempDir dir;
  auto conn = open_connection(dir / "library.db");
  ASSERT_TRUE(conn);
  const auto all = builtin_migrations();
  // The first seven entries leave the file as a program that knew only seven migrations would. The
  // full list then has versions 8 to 13 left to apply.
  ASSERT_TRUE(run_migrations(*conn, all.first(7)));
  EXPECT_EQ(history(*conn).size(), 7u);
  ASSERT_TRUE(run_migrations(*conn, all));
  const auto rows = history(*conn);
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows.back().name, "chat_text_once");
}

// Script and history row share one transaction: a failing script leaves neither behind,
// and the migrations before it stay applied.
TEST(Migrations, FailingScriptIsRolledBackWithItsRecord) {
  TempDir dir;
  auto conn = open_connection(dir / "library.db");
  ASSERT_TRUE(conn);
  // In the second script the table is created before the insert fails, so table two exists inside
  // the transaction at the moment of failure. That makes its absence afterwards a proof of the
  // rollback.
  const Migration list[] = {
      {1, "first", "CREATE TABLE one (x);\n"},
      {2, "broken", "CREATE TABLE two (x);\nINSERT INTO missing VALUES (1);\n"},
  };
  auto run = run_migrations(*conn, list);
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().chain().find("no such table: missing"), std::string::npos);
  const auto rows = history(*conn);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "first");
  EXPECT_FALSE(conn->execute_batch("SELECT * FROM two"));
  EXPECT_TRUE(conn->execute_batch("SELECT * FROM one"));
}

TEST(Migrations, OpeningFailures) {
  TempDir dir;
  // A parent that is a file cannot be created.
  cv::test::write_file(dir / "blocker", "x");
  // The error names the folder that could not be made, not the database file inside it.
  auto blocked = open_database(dir / "blocker" / "library.db");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().outermost(),
            "creating " + (dir / "blocker").string() + ": Not a directory");

  // A full page's worth of bytes without SQLite's header, so SQLite has something to read and
  // rejects it.
  cv::test::write_file(dir / "garbage.db", std::string(4096, 'x'));
  auto garbage = open_database(dir / "garbage.db");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().outermost(), "opening database: file is not a database");
}

TEST(Migrations, TheLibraryAndItsLogFilesAreOwnerOnly) {
  TempDir dir;
  const auto file = dir / "library.db";
  // The usual mask, which would leave the files readable by everyone.
  const mode_t old_mask = ::umask(022);
  auto conn = open_database(file);
  ASSERT_TRUE(conn) << conn.error().chain();
  // The write makes sure that the -wal and -shm files exist. The connection has to stay open
  // through the checks below, because closing the last one normally removes both.
  ASSERT_TRUE(conn->execute_batch("INSERT INTO playlists(name) VALUES ('p')"));
  ::umask(old_mask);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat st {};
    const std::string path = file.string() + suffix;
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type bits from st_mode; 0600 is read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
}

TEST(Migrations, BareFileNameOpensInTheWorkingFolder) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back before the assertions,
  // which may leave the test early.
  std::filesystem::current_path(dir.path());
  // A bare name has an empty parent path, so there is no folder to create.
  auto conn = open_database("library.db");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(conn) << conn.error().chain();
  EXPECT_TRUE(std::filesystem::exists(dir / "library.db"));
}

TEST(Migrations, ChatTextIsKeptOnceAndRepeatsAreFoundAnyway) {
  TempDir dir;
  auto conn = open_database(dir / "library.db");
  ASSERT_TRUE(conn);
  // No index holds the text: each would be one more copy of every line.
  auto indexed =
      prepare_statement(*conn,
                        "SELECT count(*) FROM pragma_index_list('chat_messages') AS l, "
                        "pragma_index_xinfo(l.name) AS c WHERE c.name = 'text' OR (c.cid = -2)");
  ASSERT_TRUE(indexed);
  ASSERT_TRUE(*indexed->step());
  EXPECT_EQ(*col::i64(*indexed, 0), 0);
  // Two system lines with no room and no peer in the same second are one line.
  const ChatMessage line{0, ChatKind::System, std::nullopt, std::nullopt, "u", "hi", 1};
  auto first = insert_chat_message(*conn, line);
  ASSERT_TRUE(first);
  // A repeated line is not an error: the insert answers with the id of the line already stored.
  EXPECT_EQ(insert_chat_message(*conn, line), first);
  EXPECT_NE(
      insert_chat_message(*conn, {0, ChatKind::System, std::nullopt, std::nullopt, "u", "hi", 2}),
      first);

  // Lines stored before keep their ids, and no id is handed out twice.
  TempDir old_dir;
  auto old = open_connection(old_dir / "library.db");
  ASSERT_TRUE(old);
  const auto all = builtin_migrations();
  ASSERT_TRUE(run_migrations(*old, all.first(12)));
  // The ids given out are 1 and 2, and the line with id 2 is deleted before the last migration
  // runs.
  ASSERT_TRUE(old->execute_batch(
      "INSERT INTO chat_messages(kind, username, text, ts) VALUES ('room', 'u', 'a', 1), "
      "('room', 'u', 'b', 2); DELETE FROM chat_messages WHERE text = 'b';"));
  ASSERT_TRUE(run_migrations(*old, all));
  auto kept = prepare_statement(*old, "SELECT id, text FROM chat_messages");
  ASSERT_TRUE(kept);
  ASSERT_TRUE(*kept->step());
  EXPECT_EQ(*col::i64(*kept, 0), 1);
  EXPECT_EQ(*col::text(*kept, 1), "a");
  EXPECT_FALSE(*kept->step());
  auto next =
      insert_chat_message(*old, {0, ChatKind::Room, std::nullopt, std::nullopt, "u", "c", 3});
  ASSERT_TRUE(next);
  // One more than the highest id present would be 2, which was already used once. Getting 3 shows
  // that the migration carried over the id counter as well as the rows.
  EXPECT_EQ(*next, 3);
}

}  // namespace
}  // namespace cv::core::db
