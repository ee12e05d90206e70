// A full or failing disk is told with the step that met it: the user learns why, not only
// which step failed.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "db_fixture.hpp"
#include "support/faulty_disk.hpp"
#include "support/temp_dir.hpp"

namespace cv::core::db {
namespace {

TEST(DiskFailures, AnswerTheStepAndTheSystemsReason) {
  struct Case {
    test::DiskFault fault;
    std::string answer;
  };
  for (const Case& c : std::vector<Case>{
           // What SQLite makes of a write that finds no space.
           {{.write_rc = SQLITE_FULL}, "setting rating: database or disk is full"},
           // A flush that finds no space (delayed allocation, network file systems).
           {{.sync_rc = SQLITE_IOERR_FSYNC, .error_number = ENOSPC},
            "setting rating: disk I/O error: No space left on device"},
           {{.write_rc = SQLITE_IOERR_WRITE, .error_number = EIO},
            "setting rating: disk I/O error: Input/output error"},
       }) {
    test::FaultyDisk disk;
    test::TempDir dir;
    std::optional<LibraryConnection> conn;
    {
      auto opened = open_database(dir.path() / "library.db");
      ASSERT_TRUE(opened) << opened.error().chain();
      conn.emplace(std::move(*opened));
    }
    auto id = upsert_track(*conn, test::new_track("/m/a.flac", "A"));
    ASSERT_TRUE(id) << id.error().chain();

    disk.fail(c.fault);
    auto rated = set_rating(*conn, *id, 4);
    disk.heal();
    ASSERT_FALSE(rated) << c.answer;
    EXPECT_EQ(rated.error().outermost(), c.answer);
    EXPECT_TRUE(rated.error().has_system_cause());
    conn.reset();
  }
}

TEST(DiskFailures, StatementFaultsKeepTheStepsOwnText) {
  test::TempDir dir;
  auto conn = open_database(dir.path() / "library.db");
  ASSERT_TRUE(conn) << conn.error().chain();
  ASSERT_TRUE(conn->execute_batch("DROP TABLE playlist_tracks"));
  auto appended = insert_playlist_track(*conn, 1, 1);
  ASSERT_FALSE(appended);
  EXPECT_FALSE(appended.error().has_system_cause());
  EXPECT_EQ(appended.error().outermost(), "appending playlist track");
}

}  // namespace
}  // namespace cv::core::db
