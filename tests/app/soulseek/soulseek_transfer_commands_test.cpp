// The transfer commands against the fake daemon program installed where the real one goes
// (its watchdog polling all the while): a download from queued to organised, skips, pause,
// resume, cancel, priority and clearing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_fixture.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/tracks.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "organize/auto_organize.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "transfer_fixture.hpp"

namespace corvane {
namespace {

using cv::test::eventually;

namespace fs = std::filesystem;
namespace db = cv::core::db;
using command_fixture::Answer;
using cv::test::LogCapture;
using Json = nlohmann::ordered_json;

using namespace transfer_fixture;

// The test moves the fake daemon on by hand, and the watchdog's polls carry each change into the
// row, hence the waiting with eventually. Here the download folder lies inside the music folder
// and organising is on, so the finished file is moved on to its place by tags.
TEST_F(SoulseekTransfers, ADownloadGoesFromQueuedToOrganisedThroughTheWatchdog) {
  LogCapture log;
  const fs::path music = home_ / "Music";
  downloads_ = music / "Downloads";
  {
    // The block releases the config lock before start(), so the commands and the watchdog can take
    // it.
    auto config = state_->config.lock();
    config->music_folders = {music};
    config->download_dir = downloads_;
    config->organize.auto_organize_downloads = true;
  }
  start();
  const std::string file = "Music\\Album\\01 x.flac";
  Answer sent = run_async(
      "slsk_download",
      {{"username", "ann"}, {"files", Json::array({{{"filename", file}, {"size", 1000}}})}});
  // The reply is a pair of counts, files sent and files skipped.
  ASSERT_EQ(sent.body, "[1,0]");
  // The row is there as soon as the command has answered, without waiting for a poll.
  EXPECT_EQ(row(file).state, cv::core::db::TransferState::Queued);
  control("/control/downloads/advance", R"({"to":"in_progress"})");
  ASSERT_TRUE(
      eventually([&] { return row(file).state == cv::core::db::TransferState::Downloading; }));
  // Half of the 1000 bytes asked for; progress and speed come from the daemon's listing.
  EXPECT_EQ(row(file).bytes_transferred, 500);
  EXPECT_EQ(row(file).speed_bps, 1234);
  // A transfer that makes progress also shows that the peer is online.
  EXPECT_TRUE(state_->peer_last_seen.lock()->contains("ann"));

  Json order = {{"to", "completed"}};
  // Without ffmpeg the order goes out without copy_from. The steps up to the rescan are still
  // checked, and the test is skipped after that.
  const bool audio = cv::test::ffmpeg_available();
  if (audio) {
    cv::test::AudioSpec tagged;
    tagged.tags = {{"album_artist", "A"}, {"album", "B"}, {"track", "1"}, {"title", "T"}};
    fs::create_directories(home_ / "src");
    order["copy_from"] = cv::test::make_audio_file(home_ / "src", "t", tagged).string();
  }
  Json done = control("/control/downloads/advance", order.dump());
  ASSERT_EQ(done.size(), 1u);
  // Of the remote path "Music\Album\01 x.flac" the last folder and the file name are kept, so the
  // file lands in Album below the download folder.
  EXPECT_EQ(done[0]["path"], (downloads_ / "Album/01 x.flac").string());
  ASSERT_TRUE(
      eventually([&] { return row(file).state == cv::core::db::TransferState::Completed; }));
  EXPECT_EQ(row(file).local_path, (downloads_ / "Album/01 x.flac").string());
  EXPECT_GT(row(file).finished_at.value_or(0), 0);
  ASSERT_TRUE(eventually([&] { return log.count("a download completed; rescanning") > 0; }));
  if (!audio) GTEST_SKIP() << "ffmpeg is not installed: the organising run has nothing to move";
  // The target comes from the tags and not from the remote name: album artist A, album B, then
  // track 1 padded to 01 and title T.
  ASSERT_TRUE(eventually([&] { return fs::exists(music / "A/B/01 - T.flac"); }));
  // By now the file has left the place where the daemon put it. Further polls still see the entry
  // as completed and must neither change the row nor start a second rescan.
  two_polls();
  EXPECT_EQ(row(file).state, cv::core::db::TransferState::Completed);
  EXPECT_EQ(log.count("a download completed; rescanning"), 1u);
}

// The download folder lies outside the music folders, as it does by default: a finished
// download is a library track at once, where it landed, and the page hears of it.
TEST_F(SoulseekTransfers, AFinishedDownloadOutsideTheMusicFoldersReachesTheLibrary) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed: no audio to scan";
  const fs::path music = home_ / "Music";
  fs::create_directories(music);
  {
    auto config = state_->config.lock();
    config->music_folders = {music};
    config->organize.auto_organize_downloads = false;
  }
  cv::test::AudioSpec tagged;
  tagged.tags = {{"artist", "Peer"}, {"title", "Fresh"}};
  fs::create_directories(home_ / "src");
  const fs::path source = cv::test::make_audio_file(home_ / "src", "fresh", tagged);
  // The extension is taken from the generated file, so that the shared name fits whatever format
  // the helper made.
  const std::string file = "Shared\\Album\\01 fresh" + source.extension().string();
  start();
  ASSERT_EQ(
      run_async("slsk_download",
                {{"username", "ann"}, {"files", Json::array({{{"filename", file}, {"size", 10}}})}})
          .body,
      "[1,0]");
  control("/control/downloads/advance",
          Json{{"to", "completed"}, {"copy_from", source.string()}}.dump());
  const std::string landed =
      (downloads_ / "Album" / ("01 fresh" + source.extension().string())).string();
  // Declared outside the lambda so that the checks below can use the last result. A failed query
  // counts as an empty list and is tried again.
  std::vector<db::Track> tracks;
  ASSERT_TRUE(eventually([&] {
    tracks = db::fetch_all_tracks(*state_->library.lock()).value_or(std::vector<db::Track>{});
    return !tracks.empty();
  }));
  ASSERT_EQ(tracks.size(), 1u);
  // The track must point to the landing place, a folder that music_folders does not contain.
  EXPECT_EQ(tracks[0].path, landed);
  EXPECT_EQ(tracks[0].title, "Fresh");
  // Left where it landed: organising is off.
  EXPECT_TRUE(fs::exists(landed));
  // The flag is kept across rounds and can only turn true, so events that come after the wanted
  // one do not undo it.
  bool changed = false;
  ASSERT_TRUE(eventually([&] {
    for (auto& [name, payload] : events_->take())
      changed = changed || (name == "library://changed" && payload == "null");
    return changed;
  }));
}

TEST_F(SoulseekTransfers, DownloadSkipsOnlyWhatIsQueuedRunningOrAlreadyInItsPlace) {
  // These two occupy places on disk, with no row or daemon entry behind them.
  cv::test::write_file(downloads_ / "Album/01.flac", "x");
  cv::test::write_file(downloads_ / "Album/cover.jpg", "x");
  start();
  // The id is made from the file name, so each entry in the list gets its own.
  auto entry = [](const char* user, const char* file, const char* state) {
    return Json{{"id", std::string("e-") + file},
                {"username", user},
                {"filename", file},
                {"size", 5},
                {"state", state}};
  };
  // The daemon's side of the cases: one entry still queued, two that ended without success, and
  // one that belongs to another peer.
  Json list = {{{"username", "ann"},
                {"files",
                 {entry("ann", "p\\Q\\queued.flac", "Queued, Remotely"),
                  entry("ann", "p\\Q\\failed.flac", "Completed, Errored"),
                  entry("ann", "p\\Q\\cancelled.flac", "Completed, Cancelled")}}},
               {{"username", "bob"}, {"files", {entry("bob", "p\\Q\\bobs.flac", "Queued")}}}};
  control("/control/downloads", list.dump());
  // The database's side: rows the daemon does not list. The one record is changed and seeded again
  // for each case, so fields set once, such as the username, carry over.
  db::TransferRow r;
  r.username = "ann";
  r.state = cv::core::db::TransferState::Completed;
  r.filename = "p\\T\\done.flac";
  seed(r);
  r.state = cv::core::db::TransferState::Paused;
  r.filename = "p\\T\\paused.flac";
  seed(r);
  r.state = cv::core::db::TransferState::Cancelled;
  r.filename = "p\\T\\old.flac";
  // An unlikely creation time, by which the row can be recognised later as the same one and not a
  // new insert.
  r.created_at = 5;
  const std::int64_t old = seed(r);
  // Reading the recorded requests also empties the record, so the next call returns just what came
  // after this point.
  download_requests();

  const char* files[] = {
      "p\\Q\\queued.flac",  // skipped: queued on the daemon
      "p\\Q\\failed.flac",  // a failed or cancelled entry may go again
      "p\\Q\\cancelled.flac",
      "p\\Q\\bobs.flac",      // another peer's entry
      "p\\T\\done.flac",      // skipped: completed before
      "p\\T\\paused.flac",    // skipped: paused
      "p\\T\\old.flac",       // its cancelled row is reused
      "x\\Album\\01.flac",    // skipped: its place in the download folder is taken
      "x\\Other\\01.flac",    // the same name elsewhere is no reason
      "x\\Album\\COVER.JPG",  // skipped, letter case aside
      "y\\Disc\\CD1\\02.flac",
      "y\\Disc\\CD2\\02.flac",
      "z/CD1/02.flac",  // skipped: an earlier file of this request takes that place
      "top.flac",
  };
  Json args = {{"username", "ann"}, {"files", Json::array()}};
  for (const char* f : files) args["files"].push_back({{"filename", f}, {"size", 7}});
  Answer sent = run_async("slsk_download", args);
  ASSERT_TRUE(sent.ok) << sent.body;
  // Of the 14 files, indexes 0, 4, 5, 7, 9 and 12 are skipped and the other eight are sent. Index
  // 12 clashes with index 10, as both would land at CD1/02.flac.
  EXPECT_EQ(sent.body, "[8,6]");
  Json body = Json::array();
  for (int i : {1, 2, 3, 6, 8, 10, 11, 13}) body.push_back({{"filename", files[i]}, {"size", 7}});
  // All eight go out in one request, in the order they were given.
  EXPECT_EQ(download_requests(),
            std::vector<std::string>{"POST /api/v0/transfers/downloads/ann " + body.dump()});
  EXPECT_EQ(row("p\\T\\old.flac").id, old);
  EXPECT_EQ(row("p\\T\\old.flac").created_at, 5);
  EXPECT_EQ(row("p\\T\\old.flac").state, cv::core::db::TransferState::Queued);
  EXPECT_EQ(row("top.flac").size_bytes, 7);

  // Nothing new to send: no request at all.
  EXPECT_EQ(run_async("slsk_download", {{"username", "ann"}, {"files", Json::array()}}).body,
            "[0,0]");
  // Once it is gone, 13 files remain: the eight just sent, which are now queued, and the five
  // skipped for other reasons. All of them must be skipped.
  args["files"].erase(12);  // its place was only taken by another file of the request
  EXPECT_EQ(run_async("slsk_download", args).body, "[0,13]");
  EXPECT_TRUE(download_requests().empty());

  // A daemon that takes none of the files: its text, and no row.
  control("/control/override",
          R"({"method":"POST","path":"/api/v0/transfers/downloads/.*","status":201,)"
          R"("body":"{\"enqueued\":[],\"failed\":[{},{}]}","times":1})");
  // The second file is given as a pair of name and size instead of an object; the error counts two
  // files, so both forms are read.
  Answer refused = run_async(
      "slsk_download",
      {{"username", "ann"},
       {"files", Json::array({{{"filename", "n/1"}, {"size", 1}}, Json::array({"n/2", 2})})}});
  EXPECT_EQ(refused.error(),
            "slskd api error: slskd rejected all 2 file(s) (no free slot or not shared)");
  EXPECT_EQ(maybe_row("n/1"), std::nullopt);
}

TEST_F(SoulseekTransfers, PauseResumeAndCancelAsTheDaemonCancels) {
  LogCapture log;
  start();
  const char* a = "p\\A\\1.flac";
  const char* b = "p\\A\\2.flac";
  // Files as pairs of name and size, the short form of the objects used elsewhere.
  const Json files = Json::array({Json::array({a, 10}), Json::array({b, 10})});
  ASSERT_EQ(run_async("slsk_download", {{"username", "ann"}, {"files", files}}).body, "[2,0]");
  const std::int64_t ida = id_of(a);
  const std::int64_t idb = id_of(b);
  download_requests();

  // The daemon only cancels a running download, and lists it as "Completed, Cancelled" a
  // moment later; once it is finished, it can be hidden. The paused row stays paused.
  const std::string daemon_a = daemon_id("ann", a);
  EXPECT_EQ(run_async("slsk_pause", id_arg(ida)).body, "null");
  const std::string remove_a =
      "DELETE /api/v0/transfers/downloads/ann/" + daemon_a + "?remove=true";
  // The same DELETE twice: the first one cancels the running download, the second hides the entry
  // once it has finished.
  EXPECT_EQ(download_requests("DELETE"), (std::vector<std::string>{remove_a, remove_a}));
  EXPECT_EQ(daemon_id("ann", a), "<none>");
  // Gives the watchdog time to overwrite the row, which it must not do.
  two_polls();
  EXPECT_EQ(row(a).state, cv::core::db::TransferState::Paused);
  EXPECT_EQ(run_async("slsk_resume", id_arg(ida)).body, "null");
  EXPECT_EQ(row(a).state, cv::core::db::TransferState::Queued);
  // Dumping the name as JSON escapes its backslashes the way the request body does.
  EXPECT_EQ(download_requests(),
            std::vector<std::string>{R"(POST /api/v0/transfers/downloads/ann [{"filename":)" +
                                     Json(a).dump() + R"(,"size":10}])"});

  // A paused download the daemon still lists as cancelled stays paused; after a resume the
  // new entry wins over the old one, which is hidden as a duplicate.
  const std::string daemon_b = daemon_id("ann", b);
  EXPECT_EQ(run_async("slsk_pause", id_arg(idb)).body, "null");
  // The id of an entry added by hand below, which stands for an earlier cancelled attempt at the
  // same file.
  const std::string kept_b = "8d0b6f3e-2c4a-4e1b-9f7d-5a6c3b2e1d0f";
  // The new listing is built from the entries the daemon still shows, without the hidden flag, so
  // that the first file's download stays listed beside the added entry.
  Json listed = Json::array();
  for (Json& t : Json::parse(control_->Get("/control/downloads")->body))
    if (!t["hidden"].get<bool>()) {
      t.erase("hidden");
      listed.push_back(std::move(t));
    }
  listed.push_back({{"id", kept_b},
                    {"username", "ann"},
                    {"filename", b},
                    {"size", 10},
                    {"state", "Completed, Cancelled"},
                    {"endedAt", "2026-12-16T12:00:00"}});
  control("/control/downloads", Json::array({{{"username", "ann"}, {"files", listed}}}).dump());
  two_polls();
  EXPECT_EQ(row(b).state, cv::core::db::TransferState::Paused);
  // Now the daemon has two entries for the file, the cancelled one and the one the resume has just
  // queued.
  EXPECT_EQ(run_async("slsk_resume", id_arg(idb)).body, "null");
  two_polls();
  EXPECT_EQ(row(b).state, cv::core::db::TransferState::Queued);
  // Found once over two polls: after the first removal there is no duplicate left to report.
  EXPECT_EQ(log.count("cancelling duplicate transfer entry ann / p\\A\\2.flac"), 1u);
  const auto deletes = download_requests("DELETE");
  ASSERT_FALSE(deletes.empty());
  // The pause above has recorded DELETE requests too, so the duplicate's removal is looked for at
  // the end of the list.
  EXPECT_EQ(deletes.back(), "DELETE /api/v0/transfers/downloads/ann/" + kept_b + "?remove=true");
  EXPECT_NE(daemon_id("ann", b), "<none>");
  // The resume must have made a new entry, not brought the old one back.
  EXPECT_NE(daemon_id("ann", b), daemon_b);

  // Cancel deletes the row and the daemon's entry with it: nothing comes back.
  const std::string daemon_b2 = daemon_id("ann", b);
  EXPECT_EQ(run_async("slsk_cancel", id_arg(idb)).body, "null");
  EXPECT_EQ(daemon_id("ann", b), "<none>");
  // A poll that still found the daemon's entry would write the row again, so its absence is
  // checked after two of them.
  two_polls();
  EXPECT_EQ(maybe_row(b), std::nullopt);

  // A row the daemon no longer lists is paused without a request.
  db::TransferRow gone;
  gone.username = "ann";
  gone.filename = "p\\gone.flac";
  gone.state = cv::core::db::TransferState::Completed;
  const std::int64_t idg = seed(gone);
  download_requests();
  EXPECT_EQ(run_async("slsk_pause", id_arg(idg)).body, "null");
  EXPECT_EQ(row("p\\gone.flac").state, cv::core::db::TransferState::Paused);
  EXPECT_TRUE(download_requests("DELETE").empty());

  // Failing daemon steps answer their text and leave the row alone.
  control("/control/override", R"({"method":"DELETE","path":".*","status":500,"body":"boom"})");
  // The daemon comes first and the row second: if the DELETE fails, the row has to stay, or a
  // download that still runs would be lost from view.
  EXPECT_EQ(run_async("slsk_cancel", id_arg(ida)).error(),
            "slskd api error: 500 Internal Server Error: boom");
  EXPECT_EQ(row(a).state, cv::core::db::TransferState::Queued);
  control("/control/override", R"({"method":"POST","path":".*","status":503,"body":"busy"})");
  // The row paused above is used here, and it must still be paused after the refused POST.
  EXPECT_EQ(run_async("slsk_resume", id_arg(idg)).error(),
            "slskd api error: the download was not queued: the daemon is not ready yet (HTTP "
            "503); try again in a moment: busy");
  EXPECT_EQ(row("p\\gone.flac").state, cv::core::db::TransferState::Paused);
  control("/control/override", R"({"method":"GET","path":".*/downloads","status":500})");
  // Pause has to look up the daemon's entry first. When even the list cannot be read, nothing is
  // changed. The override gives no body, so the text ends after the colon.
  EXPECT_EQ(run_async("slsk_pause", id_arg(ida)).error(),
            "slskd api error: 500 Internal Server Error: ");
  EXPECT_EQ(row(a).state, cv::core::db::TransferState::Queued);
}

TEST_F(SoulseekTransfers, PrioritizeTakesEveryQueuedEntryOffAndPutsTheChosenOneFirst) {
  start();
  // The ids come from guid(n), so entries the daemon makes later can be told apart from these.
  auto entry = [](int n, const char* user, const char* file, const char* state) {
    return Json{
        {"id", guid(n)}, {"username", user}, {"filename", file}, {"size", 5}, {"state", state}};
  };
  // The chosen file of ann is neither first nor alone in the queue, and the running one of dan
  // must not be touched.
  Json list = Json::array();
  list.push_back(entry(1, "bob", "b\\1.flac", "Queued, Remotely"));
  list.push_back(entry(2, "ann", "a\\1.flac", "Queued, Remotely"));
  list.push_back(entry(3, "cat", "c\\1.flac", "Queued, Locally"));
  list.push_back(entry(4, "dan", "d\\1.flac", "InProgress"));
  control("/control/downloads", list.dump());
  const std::int64_t chosen = id_of("a\\1.flac");
  const std::int64_t busy = id_of("d\\1.flac");
  download_requests();

  // A running download is refused before anything is cancelled, which the empty DELETE list
  // confirms.
  EXPECT_EQ(run_async("slsk_prioritize", id_arg(busy)).error(),
            "only queued downloads can be moved");
  EXPECT_TRUE(download_requests("DELETE").empty());

  // The daemon refuses a file whose cancel still runs: none of the three may be lost.
  EXPECT_EQ(run_async("slsk_prioritize", id_arg(chosen)).body, "3");
  const auto sent = download_requests("");
  const std::string d = "DELETE /api/v0/transfers/downloads/";
  const std::string p = "POST /api/v0/transfers/downloads/";
  // At least six, because a POST refused while a cancel still runs is sent again. That is why just
  // the first three and the last three requests are compared; with fewer than six the two ranges
  // would overlap.
  ASSERT_GE(sent.size(), 6u);
  // The others are taken off in their listed order and the chosen one last.
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
            (std::vector<std::string>{d + "bob/" + guid(1) + "?remove=true",
                                      d + "cat/" + guid(3) + "?remove=true",
                                      d + "ann/" + guid(2) + "?remove=true"}));
  // When they are put back, the chosen one goes first, and bob and cat keep their order behind it.
  EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()),
            (std::vector<std::string>{p + R"(ann [{"filename":"a\\1.flac","size":5}])",
                                      p + R"(bob [{"filename":"b\\1.flac","size":5}])",
                                      p + R"(cat [{"filename":"c\\1.flac","size":5}])"}));
  for (const auto& [user, file] : {std::pair{"ann", "a\\1.flac"}, std::pair{"bob", "b\\1.flac"},
                                   std::pair{"cat", "c\\1.flac"}}) {
    const std::string id = daemon_id(user, file);
    EXPECT_NE(id, "<none>") << file;
    // The ids made by guid() begin with zeros, so one that does not was given by the daemon when
    // the file was queued again.
    EXPECT_FALSE(id.starts_with("00000000-")) << file;  // a new entry, not the cancelled one
  }
}

TEST_F(SoulseekTransfers, ClearedEntriesStayGoneAndCountAsCompletedOnce) {
  LogCapture log;
  start();
  auto entry = [](int n, const char* file, const char* state) {
    Json t = {
        {"id", guid(n)}, {"username", "ann"}, {"filename", file}, {"size", 5}, {"state", state}};
    if (std::string_view(state).starts_with("Completed")) t["endedAt"] = "2099-01-01T00:00:00";
    return t;
  };
  // Here the files sit under directories, unlike the listings posted by the tests above, which put
  // them directly under the user.
  auto daemon_lists = [&](Json files) {
    control("/control/downloads",
            Json::array({{{"username", "ann"},
                          {"directories", Json::array({{{"files", std::move(files)}}})}}})
                .dump());
  };
  daemon_lists({entry(1, "done", "Completed, Succeeded"), entry(2, "bad", "Completed, Errored"),
                entry(3, "gone", "Completed, Cancelled"), entry(4, "q", "Queued, Remotely")});
  // Looking up each id makes sure that the four entries have reached the database before anything
  // is cleared.
  for (const char* f : {"done", "bad", "gone", "q"}) id_of(f);
  // Two rows the daemon does not list, one paused and one completed, so that clearing is also
  // tried on rows without an entry.
  db::TransferRow r;
  r.username = "ann";
  r.filename = "paused";
  r.state = cv::core::db::TransferState::Paused;
  seed(r);
  r.filename = "old";
  r.state = cv::core::db::TransferState::Completed;
  seed(r);
  download_requests();
  // One follow-up for "done". The seeded row "old" is completed as well but must not cause
  // another.
  ASSERT_TRUE(
      eventually([&] { return log.count("a download completed; rescanning library") == 1; }));

  // Hidden on the daemon, not only cancelled: a plain DELETE leaves a finished entry listed,
  // and the next poll would write it back as a new row.
  EXPECT_EQ(run_async("slsk_clear_failed").body, "1");
  EXPECT_EQ(download_requests("DELETE"),
            std::vector<std::string>{"DELETE /api/v0/transfers/downloads/ann/" + guid(2) +
                                     "?remove=true"});
  EXPECT_EQ(maybe_row("bad"), std::nullopt);
  // The three are "done", "gone" and "old": completed and cancelled rows go, while paused and
  // queued ones stay.
  EXPECT_EQ(run_async("clear_finished_transfers").body, "3");
  // A single request for all finished entries, where clearing the failed ones names each entry.
  EXPECT_EQ(download_requests("DELETE"),
            std::vector<std::string>{"DELETE /api/v0/transfers/downloads/all/completed"});
  two_polls();
  std::vector<std::string> left;
  for (auto& row : rows())
    left.push_back(row.filename + " " + std::string(cv::core::db::transfer_state_text(row.state)));
  // Sorted so that the check does not depend on the order in which the rows are read.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"paused paused", "q queued"}));
  // The completed download was followed up once, and not again when it was cleared.
  EXPECT_EQ(log.count("a download completed; rescanning library"), 1u);
  // The failed row was cleared above, so there is nothing to retry.
  EXPECT_EQ(run_async("slsk_retry_all").body, "0");

  // "TimedOut" is another ending under a "Completed" text that has to be stored as failed.
  daemon_lists({entry(4, "q", "Queued, Remotely"), entry(5, "again", "Completed, TimedOut")});
  // The row appears with a later poll, so its existence is tested before its state is read.
  ASSERT_TRUE(eventually([&] {
    return maybe_row("again") && row("again").state == cv::core::db::TransferState::Failed;
  }));
  download_requests();
  EXPECT_EQ(run_async("slsk_retry_all").body, "1");
  // The queued "q" is not sent again, although it belongs to the same peer.
  EXPECT_EQ(download_requests(),
            std::vector<std::string>{
                R"(POST /api/v0/transfers/downloads/ann [{"filename":"again","size":5}])"});

  // With the table renamed, every statement on it fails, and each command must answer its own
  // short text. Nothing renames it back, so this has to stay at the end of the test.
  sql("ALTER TABLE transfers RENAME TO transfers_gone");
  EXPECT_EQ(run_async("clear_finished_transfers").error(), "clearing finished transfers");
  EXPECT_EQ(run_async("slsk_clear_failed").error(), "clearing failed transfers");
  EXPECT_EQ(run_async("slsk_retry_all").error(), "preparing transfer list");
  // The id need not belong to a row, because the failure comes before any row is looked up.
  EXPECT_EQ(run_async("slsk_cancel", id_arg(1)).error(), "preparing transfer list");
  EXPECT_EQ(run("list_transfers").error(), "preparing transfer list");
}

}  // namespace
}  // namespace corvane
