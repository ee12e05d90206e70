#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/track_lists.hpp"
#include "cv/core/db/tracks.hpp"
#include "db_fixture.hpp"
#include "track_list_reads.hpp"

namespace cv::core::db {
namespace {

using StatementCacheTest = cv::test::LibraryTest;
using cv::test::fetch_recently_added;
using cv::test::new_track;

constexpr const char* kTitles = "SELECT title FROM tracks ORDER BY id";

std::vector<std::string> run(Statement& stmt) {
  std::vector<std::string> out;
  while (true) {
    auto more = stmt.step();
    EXPECT_TRUE(more) << (more ? "" : more.error().chain());
    if (!more || !*more) return out;
    out.push_back(col::text(stmt, 0).value_or("?"));
  }
}

TEST_F(StatementCacheTest, KeepsAStatementRewoundAndClearedForTheNextCall) {
  add(new_track("/m/a.flac", "A"));
  add(new_track("/m/b.flac", "B"));
  sqlite3_stmt* first = nullptr;
  {
    auto stmt = prepare_cached(db(), "SELECT title FROM tracks WHERE id >= ?1 ORDER BY id");
    ASSERT_TRUE(stmt);
    first = (*stmt)->handle();
    ASSERT_TRUE(bind_parameters(**stmt, {sql_int(1)}));
    // Given back after one row of two: mid-list, its binding still set.
    auto more = (*stmt)->step();
    ASSERT_TRUE(more && *more);
  }
  // Not left running: a statement mid-list would keep the read snapshot.
  EXPECT_EQ(sqlite3_stmt_busy(first), 0);
  auto again = prepare_cached(db(), "SELECT title FROM tracks WHERE id >= ?1 ORDER BY id");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->handle(), first);
  // The old binding is gone: an unbound parameter is NULL, which no id is at or above.
  EXPECT_TRUE(run(**again).empty());
  (*again)->reset();
  ASSERT_TRUE(bind_parameters(**again, {sql_int(2)}));
  EXPECT_EQ(run(**again), std::vector<std::string>{"B"});
}

TEST_F(StatementCacheTest, ANestedUseOfTheSameTextTakesItsOwnStatement) {
  add(new_track("/m/a.flac", "A"));
  add(new_track("/m/b.flac", "B"));
  auto outer = prepare_cached(db(), kTitles);
  ASSERT_TRUE(outer);
  std::vector<std::string> seen;
  while (true) {
    auto more = (*outer)->step();
    ASSERT_TRUE(more);
    if (!*more) break;
    seen.push_back(col::text(**outer, 0).value_or("?"));
    // The same list read whole inside the outer one's loop, which goes on where it was.
    auto inner = prepare_cached(db(), kTitles);
    ASSERT_TRUE(inner);
    EXPECT_NE((*inner)->handle(), (*outer)->handle());
    EXPECT_EQ(run(**inner), (std::vector<std::string>{"A", "B"}));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
}

TEST_F(StatementCacheTest, ManyTextsAndSchemaChangesLeaveLentStatementsWorking) {
  add(new_track("/m/a.flac", "A"));
  auto lent = prepare_cached(db(), kTitles);
  ASSERT_TRUE(lent);
  // Far more texts than are kept: the unused ones are dropped, never the one lent out.
  for (int i = 0; i < 300; ++i) {
    auto other = prepare_cached(db(), "SELECT " + std::to_string(i));
    ASSERT_TRUE(other);
    auto more = (*other)->step();
    ASSERT_TRUE(more && *more);
    EXPECT_EQ(col::i64(**other, 0).value_or(-1), i);
  }
  EXPECT_EQ(run(**lent), std::vector<std::string>{"A"});
  // A kept statement follows the schema: SELECT * answers the column added since.
  {
    auto all = prepare_cached(db(), "SELECT * FROM tracks");
    ASSERT_TRUE(all);
    ASSERT_TRUE((*all)->step());
  }
  exec("ALTER TABLE tracks ADD COLUMN extra INTEGER");
  auto all = prepare_cached(db(), "SELECT * FROM tracks");
  ASSERT_TRUE(all);
  auto more = (*all)->step();
  ASSERT_TRUE(more && *more);
  EXPECT_TRUE((*all)->column_index("extra"));
}

TEST_F(StatementCacheTest, AKeptStatementWhoseTableWentFailsAsItsPreparation) {
  add(new_track("/m/a.flac", "A"));
  { ASSERT_TRUE(prepare_cached(db(), kTitles)); }
  exec("ALTER TABLE tracks RENAME TO tracks_gone");
  EXPECT_FALSE(prepare_cached(db(), kTitles));
  exec("ALTER TABLE tracks_gone RENAME TO tracks");
  auto back = prepare_cached(db(), kTitles);
  ASSERT_TRUE(back);
  EXPECT_EQ(run(**back), std::vector<std::string>{"A"});
}

TEST_F(StatementCacheTest, RefusesWhatPrepareRefuses) {
  auto two = prepare_cached(db(), "SELECT 1; SELECT 2");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().outermost(), "multiple statements provided");
  EXPECT_FALSE(prepare_cached(db(), "SELECT FROM nowhere"));
  // A failure is not kept: the text fails again the same way.
  auto again = prepare_cached(db(), "SELECT 1; SELECT 2");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().outermost(), "multiple statements provided");
}

// The lists on kept statements answer as before when called again and again, rows changing
// in between.
TEST_F(StatementCacheTest, ListsCalledAgainSeeTheRowsAsTheyAreNow) {
  for (int round = 0; round < 3; ++round) {
    add(new_track("/m/" + std::to_string(round) + ".flac", "T" + std::to_string(round)));
    auto page = fetch_tracks_page(db(), 0, 10);
    ASSERT_TRUE(page) << page.error().chain();
    EXPECT_EQ(page->size(), static_cast<size_t>(round + 1));
    auto all = fetch_all_tracks(db());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), static_cast<size_t>(round + 1));
    auto added = fetch_recently_added(db(), 1);
    ASSERT_TRUE(added && added->size() == 1);
    EXPECT_EQ(added->front().title, "T" + std::to_string(round));
  }
}

}  // namespace
}  // namespace cv::core::db
