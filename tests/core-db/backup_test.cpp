// The online backup of library.db while other connections write to it.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>

#include "cv/core/db/backup.hpp"
#include "cv/core/db/connection.hpp"
#include "support/temp_dir.hpp"

namespace cv::core::db {
namespace {

using cv::test::TempDir;

// Returns the first column of the first row, or "<error>" if the statement fails or gives no row.
// The text is copied before sqlite3_finalize, which frees the memory it points to.
std::string one_text(LibraryConnection& c, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::string out = "<error>";
  if (sqlite3_prepare_v2(c.handle(), sql, -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return out;
}

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = open_database(library_);
    ASSERT_TRUE(conn) << conn.error().chain();
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE notes (x TEXT); INSERT INTO notes VALUES ('a')"));
  }
  // Must stay declared before library_, whose initializer uses it.
  TempDir dir_;
  std::filesystem::path library_ = dir_ / "data/library.db";
};

TEST_F(Backup, CopyTakenWhileAnotherConnectionWritesIsConsistent) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    auto w = open_database(library_);
    ASSERT_TRUE(w);
    // The result is ignored because an insert may find the database locked by the backup; no check
    // depends on how many succeed.
    for (int i = 0; i < 400 && !stop; ++i)
      (void)w->execute_batch("INSERT INTO notes VALUES ('" + std::to_string(i) + "')");
  });
  const std::string dest = (dir_ / "copy.db").string();
  // One page per step splits the copy into many small steps, which gives the writer chances to get
  // in between.
  auto done = backup_library(library_, dest, {.pages_per_step = 1});
  // The thread is stopped and joined before the ASSERT: a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole program.
  stop = true;
  writer.join();
  ASSERT_TRUE(done) << done.error().chain();
  auto copy = open_connection(dest);
  ASSERT_TRUE(copy);
  EXPECT_EQ(one_text(*copy, "PRAGMA integrity_check"), "ok");
  EXPECT_NE(one_text(*copy, "SELECT count(*) FROM notes"), "0");
}

TEST_F(Backup, RefusalsAndFailures) {
  cv::test::write_file(dir_ / "notes.txt", "plain text that is no database at all, long enough");
  struct Case {
    std::string dest, error;
  };
  // The second path reaches the library by a detour through "..", so comparing the path texts
  // would not be enough.
  for (const Case& c :
       {Case{library_.string(), "backup destination is the library itself"},
        Case{(dir_ / "data/../data/library.db").string(),
             "backup destination is the library itself"},
        Case{(dir_ / "missing/copy.db").string(),
             "opening backup " + (dir_ / "missing/copy.db").string()},
        Case{(dir_ / "notes.txt").string(), "running backup: file is not a database"}}) {
    auto r = backup_library(library_, c.dest);
    ASSERT_FALSE(r) << c.dest;
    EXPECT_EQ(r.error().outermost(), c.error) << c.dest;
  }
  // The failed backup must leave the foreign file as it was.
  EXPECT_EQ(cv::test::read_file(dir_ / "notes.txt"),
            "plain text that is no database at all, long enough");
}

TEST_F(Backup, FailuresKeepSqlitesReasonAndANulIsRefused) {
  cv::test::write_file(dir_ / "notes.txt", "plain text that is no database at all, long enough");
  const std::string missing = (dir_ / "missing/copy.db").string();
  // The NUL is appended as a one-character string, because a literal would end at it.
  const std::string with_nul = (dir_ / "copy.db").string() + std::string(1, '\0') + ".txt";
  const std::pair<std::string, std::string> cases[] = {
      {missing, "opening backup " + missing + ": unable to open database file"},
      {(dir_ / "notes.txt").string(), "running backup: file is not a database"},
      // SQLite would stop reading at the NUL and write copy.db.
      {with_nul, "backup path contains a NUL character"},
  };
  for (const auto& [dest, chain] : cases) {
    auto r = backup_library(library_, dest);
    ASSERT_FALSE(r) << dest;
    EXPECT_EQ(r.error().chain(), chain);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "copy.db"));
}

// SQLite can read such a name as a URI, and mode=memory would then leave no file at all. The file
// must appear under the full text instead.
TEST_F(Backup, UriTextIsAPlainFileName) {
  // Run from the temporary folder so the relative name lands there.
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  auto r = backup_library(library_, "file:copy.db?mode=memory");
  // The working folder belongs to the whole process, so it is restored before the ASSERT can leave
  // the test.
  std::filesystem::current_path(old);
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "file:copy.db?mode=memory"));
}

TEST_F(Backup, SecondBackupReplacesTheFirst) {
  const std::string dest = (dir_ / "copy.db").string();
  ASSERT_TRUE(backup_library(library_, dest));
  {
    // The inner scope closes this connection before the second backup starts.
    auto conn = open_database(library_);
    ASSERT_TRUE(conn->execute_batch("DELETE FROM notes"));
  }
  ASSERT_TRUE(backup_library(library_, dest));
  auto copy = open_connection(dest);
  // The first copy held one row, so a count of 0 can only come from the second.
  EXPECT_EQ(one_text(*copy, "SELECT count(*) FROM notes"), "0");
}

}  // namespace
}  // namespace cv::core::db
