// The transfer poll against library.db and a download folder, its duplicate removal against
// a scripted server, and the transfer commands against the fake daemon program installed
// where the real one goes (its watchdog polling all the while).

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
#include "fakes/running_fake.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "organize/auto_organize.hpp"
#include "soulseek/daemon_status.hpp"
#include "soulseek/transfer_poll.hpp"
#include "soulseek/transfer_poll_state.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "transfer_fixture.hpp"

namespace corvane {
namespace {

using cv::test::eventually;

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

// Thousands of duplicates are worked off over several ticks, each one asking a bounded
// number to go, so that no tick stalls the poll.
TEST(TransferDedupe, AFloodOfDuplicatesIsRemovedAFewAtATick) {
  cv::test::RunningFake fake;
  slsk::DuplicatesAsked removed;
  Json files = Json::array();
  for (int i = 0; i < 120; ++i)
    files.push_back({{"id", *cv::slsk::new_uuid_v4()},
                     {"username", "u"},
                     {"filename", "f"},
                     {"size", 10},
                     {"bytesTransferred", i},
                     {"state", "Completed, Errored"},
                     {"endedAt", "2026-12-16T12:00:00"}});
  ASSERT_EQ(fake.control("POST", "/control/downloads",
                         Json::array({{{"username", "u"}, {"files", files}}}).dump())
                .status,
            204);
  fake.take_requests();
  std::vector<std::size_t> asked;
  for (int tick = 0; tick < 4; ++tick) {
    auto listed = cv::slsk::slskd_list_downloads(fake.client());
    ASSERT_TRUE(listed) << listed.error().display();
    EXPECT_EQ(slsk::dedupe_transfers(fake.client(), std::move(*listed), removed).size(), 1u);
    std::size_t deletes = 0;
    for (const auto& r : fake.take_requests()) deletes += r["method"] == "DELETE";
    asked.push_back(deletes);
  }
  EXPECT_EQ(asked, (std::vector<std::size_t>{50, 50, 19, 0}));
  EXPECT_EQ(cv::slsk::slskd_list_downloads(fake.client())->size(), 1u);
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

TEST(TransferDedupe, KeepsTheLiveEntryThenTheFurthestAndRemovesTheRestOnce) {
  cv::test::RunningFake fake;
  slsk::DuplicatesAsked asked;
  LogCapture log;
  const cv::slsk::SlskClient& client = fake.client();
  // Fresh identifiers for every run, as the daemon gives them.
  const std::vector<std::string> names = {"dd-1", "dd-2", "dd-3", "dd-4", "dd-5", "dd-6", "dd-7"};
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < names.size(); ++i) ids.push_back(*cv::slsk::new_uuid_v4());
  auto id_of = [&](std::string_view name) {
    return ids[std::ranges::find(names, name) - names.begin()];
  };
  auto name_of = [&](std::string_view id) {
    auto at = std::ranges::find(ids, id);
    return at == ids.end() ? std::string(id) : names[at - ids.begin()];
  };
  auto t = [&](const char* name, const char* user, const char* file, const char* state,
               std::uint64_t bytes) {
    Json r = {{"id", id_of(name)},
              {"username", user},
              {"direction", "Download"},
              {"filename", file},
              {"size", 1000},
              {"bytesTransferred", bytes},
              {"state", state},
              {"requestedAt", "2026-12-16T12:00:00.1234567"}};
    if (std::string_view(state).starts_with("Completed")) r["endedAt"] = "2026-12-16T12:01:00";
    return r;
  };
  const Json list = Json::array(
      {{{"username", "u"},
        {"directories",
         Json::array({{{"directory", ""},
                       {"fileCount", 6},
                       {"files", Json::array({t("dd-1", "u", "f", "InProgress", 100),
                                              t("dd-2", "u", "f", "InProgress", 500),
                                              t("dd-3", "u", "g", "Queued, Locally", 50),
                                              t("dd-4", "u", "g", "Queued, Locally", 50),
                                              t("dd-5", "u", "h", "Completed, Errored", 900),
                                              t("dd-6", "u", "h", "Queued, Remotely", 0)})}}})}},
       {{"username", "v"},
        {"directories",
         Json::array({{{"directory", ""},
                       {"fileCount", 1},
                       {"files", Json::array({t("dd-7", "v", "f", "Queued, Locally", 1)})}}})}}});
  ASSERT_EQ(fake.control("POST", "/control/downloads", list.dump()).status, 204);
  auto listed = cv::slsk::slskd_list_downloads(client);
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 7u);
  auto kept_names = [&](const std::vector<Transfer>& kept) {
    std::vector<std::string> out;
    for (const Transfer& k : kept) out.push_back(name_of(k.id));
    return out;
  };
  // The removals asked since the last look, by name.
  auto removals = [&] {
    std::vector<std::string> out;
    for (const auto& r : fake.take_requests()) {
      if (r["method"] == "GET") continue;
      const std::string target = r["target"];
      const std::string del = "/api/v0/transfers/downloads/u/";
      const std::string hide = "?remove=true";
      if (r["method"] == "DELETE" && target.starts_with(del) && target.ends_with(hide))
        out.push_back(name_of(target.substr(del.size(), target.size() - del.size() - hide.size())));
      else
        out.push_back(r["method"].get<std::string>() + " " + target);
    }
    return out;
  };
  // The records the daemon hides, by name.
  auto hidden = [&] {
    std::vector<std::string> out;
    for (const auto& r : fake.control_json("GET", "/control/downloads"))
      if (r["hidden"] == true) out.push_back(name_of(r["id"].get<std::string>()));
    std::ranges::sort(out);
    return out;
  };

  fake.take_requests();
  EXPECT_EQ(kept_names(slsk::dedupe_transfers(client, *listed, asked)),
            (std::vector<std::string>{"dd-2", "dd-3", "dd-6", "dd-7"}));
  // Hidden as well as cancelled, so the daemon does not list them again.
  EXPECT_EQ(removals(), (std::vector<std::string>{"dd-1", "dd-4", "dd-5"}));
  EXPECT_EQ(log.count("WARN"), 3u);
  EXPECT_EQ(log.count("cancelling duplicate transfer entry u / h"), 1u);
  // Only the finished one is hidden at once; the running ones are being cancelled.
  EXPECT_EQ(hidden(), std::vector<std::string>{"dd-5"});

  // Listed again as they were, they are not asked again: the finished one is on its way out,
  // the running ones are being cancelled.
  EXPECT_EQ(slsk::dedupe_transfers(client, *listed, asked).size(), 4u);
  EXPECT_TRUE(removals().empty());

  // Once its cancel has ended the daemon can hide an entry, and is asked to, once.
  auto state_of = [&](const std::vector<Transfer>& all, std::string_view name) {
    for (const Transfer& x : all)
      if (x.id == id_of(name)) return x.state;
    return std::string("<not listed>");
  };
  std::vector<Transfer> cancelled;
  ASSERT_TRUE(eventually([&] {
    cancelled = cv::slsk::slskd_list_downloads(client).value_or(std::vector<Transfer>{});
    return state_of(cancelled, "dd-1") == "Completed, Cancelled" &&
           state_of(cancelled, "dd-4") == "Completed, Cancelled";
  }));
  EXPECT_EQ(state_of(cancelled, "dd-5"), "<not listed>");
  fake.take_requests();
  EXPECT_EQ(slsk::dedupe_transfers(client, cancelled, asked).size(), 4u);
  EXPECT_EQ(slsk::dedupe_transfers(client, cancelled, asked).size(), 4u);
  EXPECT_EQ(removals(), (std::vector<std::string>{"dd-1", "dd-4"}));
  EXPECT_EQ(hidden(), (std::vector<std::string>{"dd-1", "dd-4", "dd-5"}));
  auto left = cv::slsk::slskd_list_downloads(client);
  ASSERT_TRUE(left) << left.error().display();
  EXPECT_EQ(kept_names(*left), (std::vector<std::string>{"dd-2", "dd-3", "dd-6", "dd-7"}));
}

TEST_F(SoulseekTransfers, ADownloadGoesFromQueuedToOrganisedThroughTheWatchdog) {
  LogCapture log;
  const fs::path music = home_ / "Music";
  downloads_ = music / "Downloads";
  {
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
  ASSERT_EQ(sent.body, "[1,0]");
  EXPECT_EQ(row(file).state, cv::core::db::TransferState::Queued);
  control("/control/downloads/advance", R"({"to":"in_progress"})");
  ASSERT_TRUE(
      eventually([&] { return row(file).state == cv::core::db::TransferState::Downloading; }));
  EXPECT_EQ(row(file).bytes_transferred, 500);
  EXPECT_EQ(row(file).speed_bps, 1234);
  EXPECT_TRUE(state_->peer_last_seen.lock()->contains("ann"));

  Json order = {{"to", "completed"}};
  const bool audio = cv::test::ffmpeg_available();
  if (audio) {
    cv::test::AudioSpec tagged;
    tagged.tags = {{"album_artist", "A"}, {"album", "B"}, {"track", "1"}, {"title", "T"}};
    fs::create_directories(home_ / "src");
    order["copy_from"] = cv::test::make_audio_file(home_ / "src", "t", tagged).string();
  }
  Json done = control("/control/downloads/advance", order.dump());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["path"], (downloads_ / "Album/01 x.flac").string());
  ASSERT_TRUE(
      eventually([&] { return row(file).state == cv::core::db::TransferState::Completed; }));
  EXPECT_EQ(row(file).local_path, (downloads_ / "Album/01 x.flac").string());
  EXPECT_GT(row(file).finished_at.value_or(0), 0);
  ASSERT_TRUE(eventually([&] { return log.count("a download completed; rescanning") > 0; }));
  if (!audio) GTEST_SKIP() << "ffmpeg is not installed: the organising run has nothing to move";
  ASSERT_TRUE(eventually([&] { return fs::exists(music / "A/B/01 - T.flac"); }));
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
  std::vector<db::Track> tracks;
  ASSERT_TRUE(eventually([&] {
    tracks = db::fetch_all_tracks(*state_->library.lock()).value_or(std::vector<db::Track>{});
    return !tracks.empty();
  }));
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].path, landed);
  EXPECT_EQ(tracks[0].title, "Fresh");
  // Left where it landed: organising is off.
  EXPECT_TRUE(fs::exists(landed));
  bool changed = false;
  ASSERT_TRUE(eventually([&] {
    for (auto& [name, payload] : events_->take())
      changed = changed || (name == "library://changed" && payload == "null");
    return changed;
  }));
}

TEST_F(SoulseekTransfers, DownloadSkipsOnlyWhatIsQueuedRunningOrAlreadyInItsPlace) {
  cv::test::write_file(downloads_ / "Album/01.flac", "x");
  cv::test::write_file(downloads_ / "Album/cover.jpg", "x");
  start();
  auto entry = [](const char* user, const char* file, const char* state) {
    return Json{{"id", std::string("e-") + file},
                {"username", user},
                {"filename", file},
                {"size", 5},
                {"state", state}};
  };
  Json list = {{{"username", "ann"},
                {"files",
                 {entry("ann", "p\\Q\\queued.flac", "Queued, Remotely"),
                  entry("ann", "p\\Q\\failed.flac", "Completed, Errored"),
                  entry("ann", "p\\Q\\cancelled.flac", "Completed, Cancelled")}}},
               {{"username", "bob"}, {"files", {entry("bob", "p\\Q\\bobs.flac", "Queued")}}}};
  control("/control/downloads", list.dump());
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
  r.created_at = 5;
  const std::int64_t old = seed(r);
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
  EXPECT_EQ(sent.body, "[8,6]");
  Json body = Json::array();
  for (int i : {1, 2, 3, 6, 8, 10, 11, 13}) body.push_back({{"filename", files[i]}, {"size", 7}});
  EXPECT_EQ(download_requests(),
            std::vector<std::string>{"POST /api/v0/transfers/downloads/ann " + body.dump()});
  EXPECT_EQ(row("p\\T\\old.flac").id, old);
  EXPECT_EQ(row("p\\T\\old.flac").created_at, 5);
  EXPECT_EQ(row("p\\T\\old.flac").state, cv::core::db::TransferState::Queued);
  EXPECT_EQ(row("top.flac").size_bytes, 7);

  // Nothing new to send: no request at all.
  EXPECT_EQ(run_async("slsk_download", {{"username", "ann"}, {"files", Json::array()}}).body,
            "[0,0]");
  args["files"].erase(12);  // its place was only taken by another file of the request
  EXPECT_EQ(run_async("slsk_download", args).body, "[0,13]");
  EXPECT_TRUE(download_requests().empty());

  // A daemon that takes none of the files: its text, and no row.
  control("/control/override",
          R"({"method":"POST","path":"/api/v0/transfers/downloads/.*","status":201,)"
          R"("body":"{\"enqueued\":[],\"failed\":[{},{}]}","times":1})");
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
  EXPECT_EQ(download_requests("DELETE"), (std::vector<std::string>{remove_a, remove_a}));
  EXPECT_EQ(daemon_id("ann", a), "<none>");
  two_polls();
  EXPECT_EQ(row(a).state, cv::core::db::TransferState::Paused);
  EXPECT_EQ(run_async("slsk_resume", id_arg(ida)).body, "null");
  EXPECT_EQ(row(a).state, cv::core::db::TransferState::Queued);
  EXPECT_EQ(download_requests(),
            std::vector<std::string>{R"(POST /api/v0/transfers/downloads/ann [{"filename":)" +
                                     Json(a).dump() + R"(,"size":10}])"});

  // A paused download the daemon still lists as cancelled stays paused; after a resume the
  // new entry wins over the old one, which is hidden as a duplicate.
  const std::string daemon_b = daemon_id("ann", b);
  EXPECT_EQ(run_async("slsk_pause", id_arg(idb)).body, "null");
  const std::string kept_b = "8d0b6f3e-2c4a-4e1b-9f7d-5a6c3b2e1d0f";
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
  EXPECT_EQ(run_async("slsk_resume", id_arg(idb)).body, "null");
  two_polls();
  EXPECT_EQ(row(b).state, cv::core::db::TransferState::Queued);
  EXPECT_EQ(log.count("cancelling duplicate transfer entry ann / p\\A\\2.flac"), 1u);
  const auto deletes = download_requests("DELETE");
  ASSERT_FALSE(deletes.empty());
  EXPECT_EQ(deletes.back(), "DELETE /api/v0/transfers/downloads/ann/" + kept_b + "?remove=true");
  EXPECT_NE(daemon_id("ann", b), "<none>");
  EXPECT_NE(daemon_id("ann", b), daemon_b);

  // Cancel deletes the row and the daemon's entry with it: nothing comes back.
  const std::string daemon_b2 = daemon_id("ann", b);
  EXPECT_EQ(run_async("slsk_cancel", id_arg(idb)).body, "null");
  EXPECT_EQ(daemon_id("ann", b), "<none>");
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
  EXPECT_EQ(run_async("slsk_cancel", id_arg(ida)).error(),
            "slskd api error: 500 Internal Server Error: boom");
  EXPECT_EQ(row(a).state, cv::core::db::TransferState::Queued);
  control("/control/override", R"({"method":"POST","path":".*","status":503,"body":"busy"})");
  EXPECT_EQ(run_async("slsk_resume", id_arg(idg)).error(),
            "slskd api error: the download was not queued: the daemon is not ready yet (HTTP "
            "503); try again in a moment: busy");
  EXPECT_EQ(row("p\\gone.flac").state, cv::core::db::TransferState::Paused);
  control("/control/override", R"({"method":"GET","path":".*/downloads","status":500})");
  EXPECT_EQ(run_async("slsk_pause", id_arg(ida)).error(),
            "slskd api error: 500 Internal Server Error: ");
  EXPECT_EQ(row(a).state, cv::core::db::TransferState::Queued);
}

TEST_F(SoulseekTransfers, PrioritizeTakesEveryQueuedEntryOffAndPutsTheChosenOneFirst) {
  start();
  auto entry = [](int n, const char* user, const char* file, const char* state) {
    return Json{
        {"id", guid(n)}, {"username", user}, {"filename", file}, {"size", 5}, {"state", state}};
  };
  Json list = Json::array();
  list.push_back(entry(1, "bob", "b\\1.flac", "Queued, Remotely"));
  list.push_back(entry(2, "ann", "a\\1.flac", "Queued, Remotely"));
  list.push_back(entry(3, "cat", "c\\1.flac", "Queued, Locally"));
  list.push_back(entry(4, "dan", "d\\1.flac", "InProgress"));
  control("/control/downloads", list.dump());
  const std::int64_t chosen = id_of("a\\1.flac");
  const std::int64_t busy = id_of("d\\1.flac");
  download_requests();

  EXPECT_EQ(run_async("slsk_prioritize", id_arg(busy)).error(),
            "only queued downloads can be moved");
  EXPECT_TRUE(download_requests("DELETE").empty());

  // The daemon refuses a file whose cancel still runs: none of the three may be lost.
  EXPECT_EQ(run_async("slsk_prioritize", id_arg(chosen)).body, "3");
  const auto sent = download_requests("");
  const std::string d = "DELETE /api/v0/transfers/downloads/";
  const std::string p = "POST /api/v0/transfers/downloads/";
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
            (std::vector<std::string>{d + "bob/" + guid(1) + "?remove=true",
                                      d + "cat/" + guid(3) + "?remove=true",
                                      d + "ann/" + guid(2) + "?remove=true"}));
  EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()),
            (std::vector<std::string>{p + R"(ann [{"filename":"a\\1.flac","size":5}])",
                                      p + R"(bob [{"filename":"b\\1.flac","size":5}])",
                                      p + R"(cat [{"filename":"c\\1.flac","size":5}])"}));
  for (const auto& [user, file] : {std::pair{"ann", "a\\1.flac"}, std::pair{"bob", "b\\1.flac"},
                                   std::pair{"cat", "c\\1.flac"}}) {
    const std::string id = daemon_id(user, file);
    EXPECT_NE(id, "<none>") << file;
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
  auto daemon_lists = [&](Json files) {
    control("/control/downloads",
            Json::array({{{"username", "ann"},
                          {"directories", Json::array({{{"files", std::move(files)}}})}}})
                .dump());
  };
  daemon_lists({entry(1, "done", "Completed, Succeeded"), entry(2, "bad", "Completed, Errored"),
                entry(3, "gone", "Completed, Cancelled"), entry(4, "q", "Queued, Remotely")});
  for (const char* f : {"done", "bad", "gone", "q"}) id_of(f);
  db::TransferRow r;
  r.username = "ann";
  r.filename = "paused";
  r.state = cv::core::db::TransferState::Paused;
  seed(r);
  r.filename = "old";
  r.state = cv::core::db::TransferState::Completed;
  seed(r);
  download_requests();
  ASSERT_TRUE(
      eventually([&] { return log.count("a download completed; rescanning library") == 1; }));

  // Hidden on the daemon, not only cancelled: a plain DELETE leaves a finished entry listed,
  // and the next poll would write it back as a new row.
  EXPECT_EQ(run_async("slsk_clear_failed").body, "1");
  EXPECT_EQ(download_requests("DELETE"),
            std::vector<std::string>{"DELETE /api/v0/transfers/downloads/ann/" + guid(2) +
                                     "?remove=true"});
  EXPECT_EQ(maybe_row("bad"), std::nullopt);
  EXPECT_EQ(run_async("clear_finished_transfers").body, "3");
  EXPECT_EQ(download_requests("DELETE"),
            std::vector<std::string>{"DELETE /api/v0/transfers/downloads/all/completed"});
  two_polls();
  std::vector<std::string> left;
  for (auto& row : rows())
    left.push_back(row.filename + " " + std::string(cv::core::db::transfer_state_text(row.state)));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"paused paused", "q queued"}));
  // The completed download was followed up once, and not again when it was cleared.
  EXPECT_EQ(log.count("a download completed; rescanning library"), 1u);
  EXPECT_EQ(run_async("slsk_retry_all").body, "0");

  daemon_lists({entry(4, "q", "Queued, Remotely"), entry(5, "again", "Completed, TimedOut")});
  ASSERT_TRUE(eventually([&] {
    return maybe_row("again") && row("again").state == cv::core::db::TransferState::Failed;
  }));
  download_requests();
  EXPECT_EQ(run_async("slsk_retry_all").body, "1");
  EXPECT_EQ(download_requests(),
            std::vector<std::string>{
                R"(POST /api/v0/transfers/downloads/ann [{"filename":"again","size":5}])"});

  sql("ALTER TABLE transfers RENAME TO transfers_gone");
  EXPECT_EQ(run_async("clear_finished_transfers").error(), "clearing finished transfers");
  EXPECT_EQ(run_async("slsk_clear_failed").error(), "clearing failed transfers");
  EXPECT_EQ(run_async("slsk_retry_all").error(), "preparing transfer list");
  EXPECT_EQ(run_async("slsk_cancel", id_arg(1)).error(), "preparing transfer list");
  EXPECT_EQ(run("list_transfers").error(), "preparing transfer list");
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
