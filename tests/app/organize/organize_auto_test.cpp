// The automatic organising of downloads against real files in a temporary home: what it plans,
// what it moves, what it leaves, and how it waits for a running scan.

#include <gtest/gtest.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/organize_moves.hpp"
#include "cv/core/library/scanner.hpp"
#include "files/path_pattern.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "organize/auto_organize.hpp"
#include "organize/folder_leftovers.hpp"
#include "organize/organize_change.hpp"
#include "organize_apply_fixture.hpp"
#include "organize_fixture.hpp"
#include "support/eventually.hpp"

namespace corvane::organize_fixture {
namespace {

using Json = nlohmann::json;

// Automatic organising: downloads land in Music/Downloads, inside the music folder.
class AutoOrganize : public Organize {
 protected:
  // downloads_, log_mutex_ and log_ are initialised before this body runs, so the sink can be
  // given this at once. It copies each line, as a string_view owns no text, and locks, because the
  // organiser may log from a worker thread.
  AutoOrganize() {
    set_config([&](auto& c) { c.download_dir = downloads_; });
    cv::log::set_sink(
        [](std::string_view line, void* self) {
          auto* me = static_cast<AutoOrganize*>(self);
          std::lock_guard lock(me->log_mutex_);
          me->log_.emplace_back(line);
        },
        this);
  }
  // The sink holds a pointer to this object, so it is taken away before log_ and its mutex are
  // destroyed.
  ~AutoOrganize() override { cv::log::set_sink(nullptr, nullptr); }
  std::vector<std::string> log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  fs::path downloads_ = music_ / "Downloads";
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

TEST_F(AutoOrganize, MovesAScannedDownloadIntoThePatternLayout) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  cv::test::AudioSpec tagged;
  // These tags, read by the scan, become the path: album artist A, album B, track 1 padded to 01,
  // title T.
  tagged.tags = {{"album_artist", "A"}, {"album", "B"}, {"track", "1"}, {"title", "T"}};
  fs::create_directories(downloads_ / "user/Album");
  fs::path file = cv::test::make_audio_file(downloads_ / "user/Album", "01 x", tagged);
  {
    // The block releases the library before the lookup below locks it again.
    auto conn = state_->library.lock();
    const fs::path folders[] = {downloads_};
    auto scanned = cv::core::library::run_scan(*conn, folders, home_ / "art", [](const auto&) {});
    ASSERT_TRUE(scanned) << scanned.error().chain();
  }
  auto row = db::track_by_path(*state_->library.lock(), file.string());
  ASSERT_TRUE(row && *row);
  const std::vector<OrganizeChange> manual = {{99, "/p/x", "/p/y", std::nullopt}};
  state_->organize_journal.lock()->moves = manual;

  organize::organize_downloads_now(app_);
  const fs::path target = music_ / "A/B/01 - T.flac";
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(track_path((*row)->id), target.string());
  EXPECT_TRUE(events_->library_changed_once());
  EXPECT_EQ(journal(), manual);  // an organise undo still means the manual one
  // Automatic moves leave the moved marker alone, unlike downloads_move.
  EXPECT_FALSE(db::track_by_id(*state_->library.lock(), (*row)->id).value()->moved);
}

TEST_F(AutoOrganize, OnlyPlansDownloadsAndTheFirstClaimWins) {
  set_config([](auto& c) { c.organize.pattern = "%title%"; });
  // library and old would also get new paths from the pattern, Library.flac and Old.flac in Music,
  // if the plan took more than the downloads.
  auto library = add_track(music_ / "Z/l.flac", {.title = "Library"});
  auto old = add_track(music_ / "Downloads-old/o.flac", {.title = "Old"});
  // Same target: the first in title, then artist order claims it.
  auto second = add_track(downloads_ / "u/2.flac", {.title = "Same", .artist = "b"});
  // Added last, so its win comes from artist "a" sorting before "b", not from its id.
  auto first = add_track(downloads_ / "u/1.flac", {.title = "Same", .artist = "a"});

  organize::organize_downloads_now(app_);
  EXPECT_TRUE(events_->library_changed_once());
  EXPECT_EQ(track_path(first), (music_ / "Same.flac").string());
  EXPECT_EQ(cv::test::read_file(music_ / "Same.flac"), (downloads_ / "u/1.flac").string());
  EXPECT_EQ(track_path(second), (downloads_ / "u/2.flac").string());
  EXPECT_TRUE(fs::exists(downloads_ / "u/2.flac"));
  EXPECT_EQ(track_path(old), (music_ / "Downloads-old/o.flac").string());
  EXPECT_EQ(track_path(library), (music_ / "Z/l.flac").string());
  // Losing a claim is no failure, so nothing is logged.
  EXPECT_TRUE(log().empty());
}

TEST_F(AutoOrganize, ADownloadAlreadyInPlaceIsLeftAlone) {
  // For title T the pattern gives Music/Downloads/T.flac, the path the file already has.
  set_config([](auto& c) { c.organize.pattern = "Downloads/%title%"; });
  auto t = add_track(downloads_ / "T.flac", {.title = "T"});
  organize::organize_downloads_now(app_);
  EXPECT_EQ(track_path(t), (downloads_ / "T.flac").string());
  EXPECT_TRUE(events_->take().empty());  // nothing planned: no event
}

TEST_F(AutoOrganize, ADownloadFolderOutsideTheMusicFoldersPlansNothing) {
  // A download folder outside the music folders counts as an ordinary setting, not a failure: the
  // run ends with no event and no log line.
  set_config([&](auto& c) { c.download_dir = home_ / "data/Corvane/downloads"; });
  auto t = add_track(home_ / "data/Corvane/downloads/x.flac", {.title = "X"});
  organize::organize_downloads_now(app_);
  EXPECT_EQ(track_path(t), (home_ / "data/Corvane/downloads/x.flac").string());
  EXPECT_TRUE(events_->take().empty());
  EXPECT_TRUE(log().empty());
}

TEST_F(AutoOrganize, ATakenTargetStaysInTheDownloadsAndTheRunStillSucceeds) {
  set_config([](auto& c) { c.organize.pattern = "%title%"; });
  cv::test::write_file(music_ / "T.flac", "already here");
  auto t = add_track(downloads_ / "t.flac", {.title = "T"});
  organize::organize_downloads_now(app_);
  EXPECT_EQ(track_path(t), (downloads_ / "t.flac").string());
  EXPECT_EQ(cv::test::read_file(music_ / "T.flac"), "already here");
  // The event follows a run with a planned move, even one that was skipped; a run with nothing
  // planned sends none.
  EXPECT_TRUE(events_->library_changed_once());
}

TEST_F(AutoOrganize, FailuresOnlyReachTheLog) {
  set_config([](auto& c) { c.organize.pattern = "blocker/%title%"; });
  // A plain file named like the folder that the pattern needs makes its creation fail.
  cv::test::write_file(music_ / "blocker", "a file");
  auto t = add_track(downloads_ / "t.flac", {.title = "T"});
  organize::organize_downloads_now(app_);
  EXPECT_EQ(track_path(t), (downloads_ / "t.flac").string());
  // The sole planned move failed and nothing changed, so no event is sent.
  EXPECT_TRUE(events_->take().empty());
  auto lines = log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("auto-organize of downloads failed: create " +
                                 (music_ / "blocker").string() + ": Not a directory (os error 20)"))
      << lines[0];

  // A failure before any plan exists is handled the same way: one more log line, and the call
  // returns.
  sql("ALTER TABLE tracks RENAME TO tracks_gone");
  organize::organize_downloads_now(app_);
  lines = log();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with("auto-organize of downloads failed: preparing track list"))
      << lines[1];
}

TEST_F(AutoOrganize, TakesOnlyFinishedFiles) {
  set_config([&](auto& c) {
    c.organize.pattern = "%title%";
    c.incomplete_dir = downloads_ / "incomplete";
  });
  // A transfer row as the poller writes it: the path once it found the file, else none.
  auto transfer = [&](const std::string& filename, const std::string& state,
                      std::optional<fs::path> local) {
    // The values are pasted into the SQL as they are, so the names used here must not contain a
    // single quote. Backslashes need no escaping in an SQL literal.
    sql("INSERT INTO transfers (username, filename, state, local_path) VALUES ('u', '" + filename +
        "', '" + state + "', " + (local ? "'" + local->string() + "'" : "NULL") + ")");
  };
  // Each title is the file's stem, so a file that moves keeps its name: Plain.flac goes to
  // Music/Plain.flac.
  const struct {
    const char* what;
    fs::path file;
    bool moves;
  } cases[] = {
      {"no transfer knows it", downloads_ / "a/Plain.flac", true},
      {"its transfer completed", downloads_ / "Album/Done.flac", true},
      {"inside the incomplete folder", downloads_ / "incomplete/Album/Partial.flac", false},
      {"its transfer is downloading", downloads_ / "Album/Loading.flac", false},
      {"queued, no path yet, at the daemon's place", downloads_ / "Other/Queued.flac", false},
      {"failed, no path, at the daemon's place", downloads_ / "Failed.flac", false},
  };
  transfer("Music\\Album\\Done.flac", "completed", downloads_ / "Album/Done.flac");
  transfer("Music\\Album\\Loading.flac", "downloading", downloads_ / "Album/Loading.flac");
  // With no local path the place is worked out from the remote name: the last folder and the file
  // name of Share\x\Other\Queued.flac give Downloads/Other/Queued.flac. Failed.flac has no folder
  // and is expected directly in Downloads.
  transfer("Share\\x\\Other\\Queued.flac", "queued", std::nullopt);
  transfer("Failed.flac", "failed", std::nullopt);
  std::vector<std::int64_t> ids;
  for (const auto& c : cases) ids.push_back(add_track(c.file, {.title = c.file.stem().string()}));

  organize::organize_downloads_now(app_);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const fs::path target = music_ / (cases[i].file.stem().string() + ".flac");
    EXPECT_EQ(track_path(ids[i]), (cases[i].moves ? target : cases[i].file).string());
    EXPECT_EQ(fs::exists(target), cases[i].moves);
    EXPECT_EQ(fs::exists(cases[i].file), !cases[i].moves);
  }
  // Files held back are not failures and leave no line.
  EXPECT_TRUE(log().empty());
}

TEST_F(AutoOrganize, ADownloadThatCannotMoveIsReportedAndTheOthersStillMove) {
  set_config([](auto& c) { c.organize.pattern = "%title%"; });
  // Titles in plan order: the one that fails comes between the others.
  const std::string long_title = std::string(300, 'M');
  auto first = add_track(downloads_ / "a.flac", {.title = "A"});
  // With .flac the name has 305 characters, more than the 255 bytes a file name may have on common
  // Linux file systems, so the copy fails.
  auto too_long = add_track(downloads_ / "m.flac", {.title = long_title});
  auto last = add_track(downloads_ / "z.flac", {.title = "Z"});

  organize::organize_downloads_now(app_);
  EXPECT_EQ(track_path(first), (music_ / "A.flac").string());
  EXPECT_EQ(track_path(last), (music_ / "Z.flac").string());
  EXPECT_EQ(track_path(too_long), (downloads_ / "m.flac").string());
  EXPECT_TRUE(fs::exists(downloads_ / "m.flac"));
  EXPECT_TRUE(events_->library_changed_once());
  auto lines = log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(
      lines[0].find("auto-organize of downloads failed: copy " + (downloads_ / "m.flac").string()),
      std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("File name too long"), std::string::npos) << lines[0];

  // Every later run still takes the new downloads and reports the one again.
  auto later = add_track(downloads_ / "n.flac", {.title = "N"});
  organize::organize_downloads_now(app_);
  EXPECT_EQ(track_path(later), (music_ / "N.flac").string());
  EXPECT_EQ(track_path(too_long), (downloads_ / "m.flac").string());
  // One line from each run, since the long title fails again.
  EXPECT_EQ(log().size(), 2u);
  // This journal is the one in the database. Empty means that no move, the failed one included, is
  // left pending.
  auto journalled = db::pending_organize_moves(*state_->library.lock());
  ASSERT_TRUE(journalled);
  EXPECT_TRUE(journalled->empty());
}

// Waits until the file is there (or a generous deadline passes).
bool appears(const fs::path& path) {
  return cv::test::eventually([&] { return fs::exists(path); });
}

// Returns once the organizer on this worker has taken its next look: a timer due later than
// that look runs after it, as the worker is one thread and runs timers in the order they are due.
void after_next_look(cv::Runtime& worker) {
  // The callback refers to this local, so the wait below also keeps it alive until the timer has
  // run. The 2 ms are longer than the 1 ms between looks in the scan test, so the look falls due
  // first.
  std::promise<void> ran;
  (void)worker.after(std::chrono::milliseconds(2), [&ran] { ran.set_value(); });
  ran.get_future().wait();
}

TEST_F(AutoOrganize, WaitsForTheRunningScanToFinish) {
  set_config([](auto& c) { c.organize.pattern = "%title%"; });
  add_track(downloads_ / "t.flac", {.title = "T"});
  // Set before the organiser starts, or its first look could find no scan and move the file.
  state_->scan_running = true;
  // A runtime of its own with one thread gives after_next_look the timer order it depends on.
  cv::Runtime worker(1);
  AppHandle app(events_, &worker);
  app.manage(state_);
  // The third value limits the waits. A million of them at 1 ms is over 16 minutes, so the limit
  // does not end the waiting during the test.
  organize::auto_organize_downloads(
      app, {std::chrono::milliseconds(0), std::chrono::milliseconds(1), 1'000'000});
  for (int look = 0; look < 3; ++look) after_next_look(worker);
  EXPECT_TRUE(fs::exists(downloads_ / "t.flac"));  // still waiting
  state_->scan_running = false;
  EXPECT_TRUE(appears(music_ / "T.flac"));
}

TEST_F(AutoOrganize, GoesOnAfterTheLastWaitEvenWhileAScanRuns) {
  set_config([](auto& c) { c.organize.pattern = "%title%"; });
  add_track(downloads_ / "t.flac", {.title = "T"});
  state_->scan_running = true;
  // scan_running stays true to the end, so the move can come only from the limit of 3 waits
  // running out.
  organize::auto_organize_downloads(
      app_, {std::chrono::milliseconds(0), std::chrono::milliseconds(1), 3});
  EXPECT_TRUE(appears(music_ / "T.flac"));
}

}  // namespace
}  // namespace corvane::organize_fixture
