// The transfer poll against library.db and a download folder: the states it writes, the
// completions it finds and follows up, the rows the daemon forgot, and the commands without
// the daemon or the row.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "cv/base/log.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/tracks.hpp"
#include "daemon/sidecar.hpp"
#include "fake_daemon_install.hpp"
#include "organize/auto_organize.hpp"
#include "soulseek/daemon_status.hpp"
#include "soulseek/download_locate.hpp"
#include "soulseek/transfer_poll.hpp"
#include "soulseek/transfer_poll_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "transfer_fixture.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using namespace std::chrono_literals;
using command_fixture::Answer;
using command_fixture::call_async;
using cv::slsk::Transfer;
using Json = nlohmann::ordered_json;

constexpr const char* kNotRunning = "Soulseek is not running — connect in Settings first";

using cv::test::LogCapture;

using namespace transfer_fixture;

TEST_F(TransferRows, APollWritesTheDaemonsStatesAndClampsItsNumbers) {
  struct Case {
    const char* daemon;
    const char* stored;
  } cases[] = {
      {"Requested", "queued"},
      {"Queued, Remotely", "queued"},
      {"Initializing", "downloading"},
      {"InProgress", "downloading"},
      {"Paused", "paused"},
      {"Completed, Errored", "failed"},
      {"Completed, TimedOut", "failed"},
      {"Completed, Rejected", "failed"},
      {"Completed, Cancelled", "cancelled"},
  };
  std::vector<Transfer> list;
  for (const Case& c : cases) list.push_back(transfer("u", c.daemon, c.daemon));
  list[0].exception = "peer says no";
  const double speeds[] = {1234.9, -3.5, std::nan(""), 1e300};
  for (std::size_t i = 0; i < std::size(speeds); ++i) list[i].average_speed = speeds[i];
  list[1].size = std::numeric_limits<std::uint64_t>::max();
  list[1].bytes_transferred = std::numeric_limits<std::uint64_t>::max();
  poll(list);

  auto events = updates();
  ASSERT_EQ(events.size(), 1u);
  const Json& written = events[0];
  ASSERT_EQ(written.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(written[i]["filename"], cases[i].daemon);
    EXPECT_EQ(written[i]["state"], cases[i].stored) << cases[i].daemon;
    EXPECT_EQ(written[i]["id"], row(cases[i].daemon).id);
    EXPECT_TRUE(written[i]["local_path"].is_null());
    EXPECT_TRUE(written[i]["finished_at"].is_null());
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(written[0].dump(), R"({"id":)" + std::to_string(row("Requested").id) +
                                   R"(,"username":"u","filename":"Requested","size_bytes":1000,)"
                                   R"("bytes_transferred":0,"speed_bps":1234,"state":"queued",)"
                                   R"("error":"peer says no","local_path":null,"created_at":0,)"
                                   R"("finished_at":null})");
  EXPECT_EQ(row("Queued, Remotely").speed_bps, 0);
  EXPECT_EQ(row("Queued, Remotely").size_bytes, kMax);
  EXPECT_EQ(row("Queued, Remotely").bytes_transferred, kMax);
  EXPECT_EQ(row("Initializing").speed_bps, 0);
  EXPECT_EQ(row("InProgress").speed_bps, kMax);
  EXPECT_EQ(scans_, 0);

  // An empty list and nothing vanished: the event still goes out, empty.
  sql("DELETE FROM transfers");
  poll({});
  EXPECT_EQ(updates(), std::vector<Json>{Json::array()});
}

TEST_F(TransferRows, AnEventCarriesOnlyTheRowsThePollChanged) {
  std::vector<Transfer> list = {transfer("u", "queued.flac", "Queued, Remotely"),
                                transfer("u", "running.flac", "InProgress"),
                                transfer("v", "failed.flac", "Completed, Errored")};
  poll(list);
  ASSERT_EQ(updates().back().size(), 3u);

  // Nothing new: an empty event still tells the page the poll ran.
  poll(list);
  EXPECT_EQ(updates(), std::vector<Json>{Json::array()});

  list[1].bytes_transferred = 600;
  list[2].state = "Queued, Locally";  // the daemon's own retry
  poll(list);
  auto events = updates();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].size(), 2u);
  EXPECT_EQ(events[0][0]["filename"], "running.flac");
  EXPECT_EQ(events[0][0]["bytes_transferred"], 600);
  EXPECT_EQ(events[0][0]["id"], row("running.flac").id);
  EXPECT_EQ(events[0][1]["filename"], "failed.flac");
  EXPECT_EQ(events[0][1]["state"], "queued");
}

TEST_F(TransferRows, CompletedDownloadsAreFoundAndKeepWhatIsKnownOfThem) {
  LogCapture log;
  // The daemon's own places, one per disc; the same name elsewhere does not stand in.
  cv::test::write_file(downloads_ / "01.flac", "elsewhere");
  cv::test::write_file(downloads_ / "CD1/01.flac", "one");
  cv::test::write_file(downloads_ / "CD2/01.flac", "two");
  std::vector<Transfer> list = {transfer("u", "Music\\Album\\CD1\\01.flac", "Completed, Succeeded"),
                                transfer("u", "Music/Album/CD2/01.flac", "Completed, Succeeded")};
  poll(list);
  EXPECT_EQ(row(list[0].filename).local_path, (downloads_ / "CD1/01.flac").string());
  EXPECT_EQ(row(list[1].filename).local_path, (downloads_ / "CD2/01.flac").string());
  EXPECT_GT(row(list[0].filename).finished_at.value_or(0), 0);
  EXPECT_EQ(scans_, 1);
  EXPECT_EQ(organizes_, 0);
  EXPECT_EQ(log.count("a download completed; rescanning library"), 1u);

  // Seen before: not newly completed, and the first finished_at stays.
  sql("UPDATE transfers SET finished_at = 1000");
  poll(list);
  EXPECT_EQ(row(list[0].filename).finished_at, 1000);
  EXPECT_EQ(scans_, 1);

  // Organised away: the known path stays, and so does the state once the daemon forgets it.
  fs::rename(downloads_ / "CD2/01.flac", home_ / "moved.flac");
  poll({list[0]});
  EXPECT_EQ(row(list[1].filename).state, cv::core::db::TransferState::Completed);
  EXPECT_EQ(row(list[1].filename).local_path, (downloads_ / "CD2/01.flac").string());
  // Neither the row left alone nor the listed one, stored as it stands, is in the event.
  EXPECT_EQ(updates().back(), Json::array());

  // Queued again: finished_at goes, the known path does not; completing again counts again.
  list[0].state = "Queued, Remotely";
  poll({list[0]});
  EXPECT_EQ(row(list[0].filename).finished_at, std::nullopt);
  EXPECT_EQ(row(list[0].filename).local_path, (downloads_ / "CD1/01.flac").string());
  list[0].state = "Completed, Succeeded";
  poll({list[0]});
  EXPECT_NE(row(list[0].filename).finished_at.value_or(1000), 1000);
  EXPECT_EQ(scans_, 2);
}

TEST_F(TransferRows, ThreeCompletionsInOnePollStartOneScanAndOneOrganisingRun) {
  state_->config.lock()->organize.auto_organize_downloads = true;
  std::vector<Transfer> list = {transfer("u", "a.flac", "Completed, Succeeded"),
                                transfer("v", "b.flac", "Completed, Succeeded"),
                                transfer("w", "c.flac", "Completed, Succeeded"),
                                transfer("w", "d.flac", "InProgress")};
  poll(list);
  EXPECT_EQ(scans_, 1);
  EXPECT_EQ(organizes_, 1);
  // Not found anywhere: no path, no error.
  EXPECT_EQ(row("a.flac").local_path, std::nullopt);
  list[3].state = "Completed, Succeeded";
  poll(list);
  EXPECT_EQ(scans_, 2);
  EXPECT_EQ(organizes_, 2);
}

// The daemon lists its finished downloads across its restarts until they are hidden. One
// that ended before the running daemon started, and has no row (cleared long ago, or the
// history purged), was followed up then: seen again, it starts no scan. One that ended
// since, or whose row said it was still on its way, did complete now.
TEST_F(TransferRows, CompletionsFromTheDaemonsPastStartNoScan) {
  slsk::Sidecar sidecar;
  sidecar.started_at_ms = 1797422400000;  // 2026-12-16T12:00:00Z
  *state_->sidecar.lock() = std::move(sidecar);
  auto ended = [](const char* file, const char* at) {
    Transfer t = transfer("u", file, "Completed, Succeeded");
    t.ended_at = at;
    return t;
  };
  db::TransferRow running;
  running.username = "u";
  running.filename = "was running.flac";
  running.state = cv::core::db::TransferState::Downloading;
  seed(running);
  poll({ended("old.flac", "2026-12-16T11:59:59.9999999")});
  EXPECT_EQ(scans_, 0);
  EXPECT_EQ(row("old.flac").state, cv::core::db::TransferState::Completed);
  poll({ended("old.flac", "2026-12-16T11:59:59.9999999"),
        ended("was running.flac", "2026-12-16T11:00:00")});
  EXPECT_EQ(scans_, 1);
  poll({ended("new.flac", "2026-12-16T12:00:01")});
  EXPECT_EQ(scans_, 2);
  // An end time that does not read is no proof of age.
  poll({ended("unknown.flac", "yesterday")});
  EXPECT_EQ(scans_, 3);
}

TEST_F(TransferRows, RowsTheDaemonForgotAreCancelledUnlessFinishedOrPaused) {
  cv::test::write_file(downloads_ / "here.flac", "x");
  auto make = [](const char* file, const char* state, std::int64_t created) {
    db::TransferRow r;
    r.username = "u";
    r.filename = file;
    r.size_bytes = 10;
    r.bytes_transferred = 4;
    r.speed_bps = 99;
    r.state = named_state(state);
    r.error = "why";
    r.created_at = created;
    return r;
  };
  const std::int64_t queued = seed(make("q", "queued", 30));
  const std::int64_t failed = seed(make("f", "failed", 50));
  const std::int64_t running = seed(make("d", "downloading", 40));
  db::TransferRow done = make("c", "completed", 20);
  done.local_path = (downloads_ / "gone.flac").string();
  seed(done);
  seed(make("c2", "completed", 21));  // no path at all
  seed(make("p", "paused", 60));
  seed(make("x", "cancelled", 70));
  seed(make("listed", "paused", 80));

  // The daemon lists only the paused download, cancelled by the pause itself.
  poll({transfer("u", "listed", "Completed, Cancelled")});
  auto events = updates();
  ASSERT_EQ(events.size(), 1u);
  const Json& written = events[0];
  // The paused row stays as stored, so only the cancelled ones are in the event.
  ASSERT_EQ(written.size(), 3u);
  // Newest first, with their stored ids and creation times.
  const std::int64_t order[] = {failed, running, queued};
  const std::int64_t created[] = {50, 40, 30};
  for (int i = 0; i < 3; ++i) {
    const Json& r = written[i];
    EXPECT_EQ(r["id"], order[i]);
    EXPECT_EQ(r["created_at"], created[i]);
    EXPECT_EQ(r["state"], "cancelled");
    EXPECT_EQ(r["speed_bps"], 0);
    EXPECT_TRUE(r["error"].is_null());
    EXPECT_EQ(r["bytes_transferred"], 4);
  }
  EXPECT_EQ(row("listed").state, cv::core::db::TransferState::Paused);
  EXPECT_EQ(row("c").state, cv::core::db::TransferState::Completed);
  EXPECT_EQ(row("c2").state, cv::core::db::TransferState::Completed);
  EXPECT_EQ(row("p").state, cv::core::db::TransferState::Paused);
  EXPECT_EQ(row("p").error, "why");
  EXPECT_EQ(row("q").state, cv::core::db::TransferState::Cancelled);
  EXPECT_EQ(row("q").error, std::nullopt);
}

TEST_F(TransferRows, UnreadableRowsStartNoFollowUp) {
  sql("ALTER TABLE transfers RENAME TO transfers_gone");
  poll({transfer("u", "a.flac", "Completed, Succeeded")});
  EXPECT_EQ(updates(), std::vector<Json>{Json::array()});
  EXPECT_EQ(scans_, 0);
}

TEST_F(TransferRows, LocateFindsTheFirstFileOfTheNameInsideTheFolder) {
  const fs::path outside = home_ / "outside";
  cv::test::write_file(outside / "secret.flac", "x");
  cv::test::write_file(downloads_ / "a.flac", "top");
  cv::test::write_file(downloads_ / "sub/a.flac", "deeper");
  cv::test::write_file(downloads_ / "sub/b.flac", "x");
  cv::test::write_file(downloads_ / "Upper.flac", "x");
  fs::create_directory_symlink(outside, downloads_ / "link-dir");
  fs::create_symlink(outside / "secret.flac", downloads_ / "linked.flac");
  // A chain of folders, one file in each: subfolders come from the first 8 folders listed.
  const fs::path chain = home_ / "chain";
  fs::path deep = chain;
  for (int i = 1; i <= 9; ++i) {
    deep /= "d" + std::to_string(i);
    cv::test::write_file(deep / ("level" + std::to_string(i) + ".flac"), "x");
  }
  struct Case {
    std::string name;
    std::optional<fs::path> found;
  } cases[] = {
      {"peer\\dir\\a.flac", downloads_ / "a.flac"},  // the folder itself is listed first
      {"peer/sub/b.flac", downloads_ / "sub/b.flac"},
      {"b.flac", downloads_ / "sub/b.flac"},
      {"upper.flac", std::nullopt},  // letter case counts
      {"x\\secret.flac", std::nullopt},
      {"linked.flac", std::nullopt},
      {"peer\\dir\\", std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = slsk::locate_download(downloads_, c.name);
    EXPECT_EQ(found, c.found ? std::optional(c.found->string()) : std::nullopt) << c.name;
  }
  EXPECT_EQ(slsk::locate_download(chain, "level8.flac"),
            (deep.parent_path() / "level8.flac").string());
  EXPECT_EQ(slsk::locate_download(chain, "level9.flac"), std::nullopt);
  EXPECT_EQ(slsk::locate_download(home_ / "missing", "a.flac"), std::nullopt);
}

// A daemon's file name holding a NUL names no file here: a path is tested cut short at the
// NUL, and would be stored whole.
TEST_F(TransferRows, ANameWithANulIsNeverAPath) {
  const std::string name("a\0b\\c.flac", 10);
  cv::test::write_file(downloads_ / "a" / "c.flac", "x");
  EXPECT_EQ(slsk::daemon_download_path(downloads_, name), std::nullopt);
  EXPECT_EQ(slsk::locate_download(downloads_, std::string("c\0.flac", 7)), std::nullopt);
  // Found by its name alone, it is the file of that name, with no NUL in its path.
  const std::string nul_in_name("a\\c\0.flac", 9);
  poll({transfer("u", name, "Completed, Succeeded"),
        transfer("u", nul_in_name, "Completed, Succeeded")});
  EXPECT_EQ(row(name).local_path, (downloads_ / "a" / "c.flac").string());
  EXPECT_EQ(row(nul_in_name).local_path, std::nullopt);
}

TEST_F(TransferRows, CommandsWithoutTheDaemonOrTheRow) {
  db::TransferRow r;
  r.username = "u";
  r.filename = "old";
  r.created_at = 10;
  const std::int64_t older = seed(r);
  r.filename = "new";
  r.created_at = 20;
  const std::int64_t newer = seed(r);
  Answer listed = run("list_transfers");
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.json().size(), 2u);
  EXPECT_EQ(listed.json()[0]["id"], newer);
  EXPECT_EQ(listed.json()[1]["created_at"], 10);

  for (const char* c : {"slsk_cancel", "slsk_pause", "slsk_resume", "slsk_prioritize"}) {
    EXPECT_EQ(call_async(app_, c, R"({"id":999})").error(), "transfer not found") << c;
    EXPECT_EQ(call_async(app_, c, R"({"id":)" + std::to_string(older) + "}").error(), kNotRunning)
        << c;
  }
  for (const char* c : {"slsk_retry_all", "clear_finished_transfers", "slsk_clear_failed"})
    EXPECT_EQ(call_async(app_, c, "{}").error(), kNotRunning) << c;
  // Both forms of a file read; a bad size is the router's argument error.
  EXPECT_EQ(call_async(app_, "slsk_download",
                       R"({"username":"u","files":[["a",1],{"filename":"b","size":2}]})")
                .error(),
            kNotRunning);
  EXPECT_EQ(
      call_async(app_, "slsk_download", R"({"username":"u","files":[{"filename":"a","size":-1}]})")
          .error(),
      "invalid args `files` for command `slsk_download`: invalid value: integer `-1`, "
      "expected u64");
  EXPECT_EQ(call_async(app_, "slsk_download", R"({"username":"u","files":[{"size":1}]})").error(),
            "invalid args `files` for command `slsk_download`: missing field `filename`");
  // A missing member is told before a member of the wrong type.
  EXPECT_EQ(
      call_async(app_, "slsk_download", R"({"username":"u","files":[{"filename":5}]})").error(),
      "invalid args `files` for command `slsk_download`: missing field `size`");
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(TransferRows, AutoOrganisingRefusesADownloadFolderThatHoldsAMusicFolder) {
  LogCapture log;
  const fs::path music = downloads_ / "Music";
  cv::test::write_file(music / "x.flac", "x");
  db::NewTrack t;
  t.path = (music / "x.flac").string();
  t.title = "X";
  t.format = "FLAC";
  ASSERT_TRUE(db::upsert_track(*state_->library.lock(), t));
  for (const fs::path& folder : {music, downloads_}) {
    state_->config.lock()->music_folders = {folder};
    organize::organize_downloads_now(app_);
    organize::organize_downloads_now(app_);
  }
  EXPECT_TRUE(fs::exists(music / "x.flac"));
  EXPECT_TRUE(events_->take().empty());
  EXPECT_EQ(log.count("holds a music folder"), 1u);  // once for the folder
}

}  // namespace
}  // namespace corvane
