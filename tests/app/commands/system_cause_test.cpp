// A command that meets a full disk answers its step and the system's reason together.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "command_fixture.hpp"
#include "cv/core/db/tracks.hpp"
#include "support/faulty_disk.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {
namespace {

namespace db = cv::core::db;
using command_fixture::Answer;

// The disk comes first, so the library opens over it and closes before it goes.
struct OverFaultyDisk {
  cv::test::FaultyDisk disk;
};

class SystemCauses : public OverFaultyDisk, public command_fixture::CommandFixture {
 protected:
  // This body runs before the base classes are torn down, so the watcher is stopped while the
  // state and the disk beneath it still exist.
  ~SystemCauses() override { stop_folder_watcher(*state_->watcher.lock()); }
};

TEST_F(SystemCauses, DatabaseWritesOnAFullDisk) {
  db::NewTrack t;
  t.path = "/m/a.flac";
  t.title = "A";
  t.format = "FLAC";
  auto id = db::upsert_track(*state_->library.lock(), t);
  ASSERT_TRUE(id) << id.error().chain();
  const std::string ids = std::to_string(*id);

  // The row above was written while the disk worked, so each later failure comes from the sync
  // alone. SQLite's code gives "disk I/O error" and ENOSPC gives "No space left on device".
  disk.fail({.sync_rc = SQLITE_IOERR_FSYNC, .error_number = ENOSPC});
  const std::string single = run("track_set_rating", R"({"id":)" + ids + R"(,"rating":4})").error();
  const std::string bulk =
      run("bulk_set_rating", R"({"trackIds":[)" + ids + R"(],"rating":4})").error();
  const std::string playlist = run("create_playlist", R"({"name":"P"})").error();
  // Healed before the checks, so a failed one cannot leave the disk broken for teardown.
  disk.heal();
  EXPECT_EQ(single, "setting rating: disk I/O error: No space left on device");
  EXPECT_EQ(bulk, "setting rating: disk I/O error: No space left on device");
  EXPECT_EQ(playlist, "creating playlist: disk I/O error: No space left on device");
}

TEST_F(SystemCauses, SettingsSavedOnAFullDisk) {
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process. Once ignored, the oversized write returns EFBIG, which
  // reads "File too large".
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit drops; the unchanged hard limit lets it be raised again afterwards.
  small.rlim_cur = 16;  // shorter than any settings file
  ::setrlimit(RLIMIT_FSIZE, &small);
  Answer a = run("set_music_folders", R"({"folders":["/new"]})");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(a.error(), "writing config file: File too large");
}

}  // namespace
}  // namespace corvane
