/*
 * Checks against the fixture's database that a transaction's writes last only after a commit that
 * succeeds, and that the begin mode decides when the write lock is taken. The tests write through
 * the fixture's connection while the transaction object is in scope and count the rows once that
 * scope has ended, so the object's destructor is under test as well.
 */
#include "cv/core/db/transaction.hpp"

#include <gtest/gtest.h>

#include "db_fixture.hpp"

namespace cv::core::db {
namespace {

using Transactions = cv::test::LibraryTest;

TEST_F(Transactions, WritesStayOnlyWhenCommitted) {
  for (const bool commit : {false, true}) {
    exec("DELETE FROM playlists");
    {
      auto tx = Transaction::begin(db());
      ASSERT_TRUE(tx) << tx.error().chain();
      exec("INSERT INTO playlists(name) VALUES ('Mix')");
      if (commit) {
        ASSERT_TRUE(tx->commit());
      }
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlists"), commit ? 1 : 0) << "commit " << commit;
  }
}

TEST_F(Transactions, FailedCommitIsRolledBackWhenTheTransactionGoes) {
  {
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    // Checked at COMMIT: the entry names a playlist and a track that do not exist.
    exec("PRAGMA defer_foreign_keys = ON");
    exec("INSERT INTO playlist_tracks(playlist_id, track_id, position) VALUES (7, 7, 0)");
    auto committed = tx->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().chain(), "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlist_tracks"), 0);
  // Nothing is left open on the connection.
  exec("BEGIN; ROLLBACK");
}

TEST_F(Transactions, ImmediateTakesTheWriteLockAtTheStart) {
  auto other = open_connection(dir.path() / "library.db");
  ASSERT_TRUE(other) << other.error().chain();
  // With no busy timeout the second connection reports a held lock at once instead of waiting for
  // it.
  ASSERT_TRUE(other->execute_batch("PRAGMA busy_timeout = 0"));
  for (const auto mode : {Transaction::Mode::Deferred, Transaction::Mode::Immediate}) {
    auto tx = Transaction::begin(db(), mode);
    ASSERT_TRUE(tx);
    auto writer = other->execute_batch("BEGIN IMMEDIATE");
    if (mode == Transaction::Mode::Immediate) {
      ASSERT_FALSE(writer);
      EXPECT_EQ(writer.error().chain(), "database is locked");
    } else {
      // A deferred transaction that has not yet read or written holds no lock, so the other
      // connection gets in.
      ASSERT_TRUE(writer) << writer.error().chain();
      ASSERT_TRUE(other->execute_batch("ROLLBACK"));
    }
  }
}

}  // namespace
}  // namespace cv::core::db
