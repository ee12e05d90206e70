// A download's life as the daemon really lists it over time: completions saved before the
// file is moved into place, names already taken, the daemon's own retries, its restarts and
// its end; duplicate entries it will not give up, and enqueues that answer slowly.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cv/core/db/soulseek.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "daemon/sidecar.hpp"
#include "fakes/running_fake.hpp"
#include "soulseek/daemon_status.hpp"
#include "soulseek/transfer_poll.hpp"
#include "soulseek/transfer_poll_state.hpp"
#include "support/daemon_time.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "transfer_fixture.hpp"

namespace corvane {
namespace {

using namespace transfer_fixture;
using cv::test::LogCapture;
using namespace std::chrono_literals;

constexpr std::uint64_t kUnixEpochTicks = 621355968000000000ULL;

using cv::test::daemon_time;
using cv::test::wall_ms;

// The name the daemon gives a download whose name was taken, at `ms`.
std::string renamed(const std::string& stem, const std::string& ext, std::int64_t ms) {
  return fmt::format("{}_{}{}", stem,
                     kUnixEpochTicks + static_cast<std::uint64_t>(ms) * 10000 + 1234, ext);
}

Transfer ended(Transfer t, std::int64_t ms, std::uint64_t size) {
  t.ended_at = daemon_time(ms);
  t.size = size;
  t.bytes_transferred = size;
  return t;
}

class TransferLife : public TransferRows {
 protected:
  void set_clock(std::int64_t ms) {
    state_->clock.set([ms] { return ms; });
  }
  void daemon_started_at(std::int64_t ms) {
    slsk::Sidecar sidecar;
    sidecar.started_at_ms = ms;
    *state_->sidecar.lock() = std::move(sidecar);
  }
};

// The daemon saves "Completed, Succeeded" before it moves the file out of the incomplete
// folder. Until the file is there whole, the row is still on its way, and nothing is scanned.
TEST_F(TransferLife, ACompletionCountsOnceItsFileIsInPlaceWhole) {
  const Transfer done =
      ended(transfer("u", "p\\Album\\01.flac", "Completed, Succeeded"), wall_ms() - 1000, 8);
  poll({done});
  EXPECT_EQ(row(done.filename).state, cv::core::db::TransferState::Downloading);
  EXPECT_EQ(row(done.filename).bytes_transferred, 8);
  EXPECT_EQ(row(done.filename).finished_at, std::nullopt);
  EXPECT_EQ(scans_, 0);

  // A copy across file systems is seen half done.
  cv::test::write_file(downloads_ / "Album/01.flac", "1234");
  poll({done});
  EXPECT_EQ(row(done.filename).state, cv::core::db::TransferState::Downloading);
  EXPECT_EQ(scans_, 0);

  cv::test::write_file(downloads_ / "Album/01.flac", "12345678");
  poll({done});
  EXPECT_EQ(row(done.filename).state, cv::core::db::TransferState::Completed);
  EXPECT_EQ(row(done.filename).local_path, (downloads_ / "Album/01.flac").string());
  EXPECT_GT(row(done.filename).finished_at.value_or(0), 0);
  EXPECT_EQ(scans_, 1);
  poll({done});
  EXPECT_EQ(scans_, 1);

  // A file that never comes: after two minutes the download is complete without it.
  const std::int64_t start = wall_ms();
  const Transfer lost =
      ended(transfer("u", "p\\Other\\02.flac", "Completed, Succeeded"), start - 1000, 8);
  set_clock(start);
  poll({done, lost});
  EXPECT_EQ(row(lost.filename).state, cv::core::db::TransferState::Downloading);
  EXPECT_EQ(scans_, 1);
  set_clock(start + 118'000);
  poll({done, lost});
  EXPECT_EQ(row(lost.filename).state, cv::core::db::TransferState::Downloading);
  set_clock(start + 121'000);
  poll({done, lost});
  EXPECT_EQ(row(lost.filename).state, cv::core::db::TransferState::Completed);
  EXPECT_EQ(row(lost.filename).local_path, std::nullopt);
  EXPECT_EQ(scans_, 2);
}

// A name already taken in the download folder is not overwritten: the daemon saves the new
// file as <name>_<UTC ticks>.<ext>. The older file of the name, even of the same size, is not
// the download's; a renamed file from before the download ended is not either.
TEST_F(TransferLife, ANameAlreadyTakenIsFollowedToTheDaemonsRenamedFile) {
  const std::int64_t before = wall_ms();
  cv::test::write_file(downloads_ / "Album/01.flac", "old file");  // 8 bytes, as the download
  cv::test::write_file(downloads_ / "Album" / renamed("01", ".flac", before - 3'600'000),
                       "earlier!");
  cv::test::write_file(downloads_ / "B/README", "old");
  // Ended a moment after the older files were written, by the daemon's clock.
  const std::int64_t end = before + 1000;
  set_clock(end + 2000);
  const Transfer album = ended(transfer("u", "p\\Album\\01.flac", "Completed, Succeeded"), end, 8);
  const Transfer readme = ended(transfer("v", "q/B/README", "Completed, Succeeded"), end, 3);
  poll({album, readme});
  EXPECT_EQ(row(album.filename).state, cv::core::db::TransferState::Downloading);
  EXPECT_EQ(row(readme.filename).state, cv::core::db::TransferState::Downloading);
  EXPECT_EQ(scans_, 0);

  const fs::path new_album = downloads_ / "Album" / renamed("01", ".flac", end + 200);
  const fs::path new_readme = downloads_ / "B" / renamed("README", "", end + 300);
  cv::test::write_file(new_album, "new file");
  cv::test::write_file(new_readme, "new");
  poll({album, readme});
  EXPECT_EQ(row(album.filename).state, cv::core::db::TransferState::Completed);
  EXPECT_EQ(row(album.filename).local_path, new_album.string());
  EXPECT_EQ(row(readme.filename).local_path, new_readme.string());
  EXPECT_EQ(scans_, 1);
}

// The daemon retries a failed download by itself: the record is saved failed for a moment,
// with `attempts` counted, before it is queued again. Such a failure, and a download a daemon
// start interrupted (enqueued again after its login), are on their way back; only what the
// daemon leaves failed is.
TEST_F(TransferLife, AFailureCountsOnlyWhenTheDaemonWillNotTryAgain) {
  const std::int64_t now = wall_ms();
  const std::int64_t session = now - 60'000;
  set_clock(now);
  daemon_started_at(session);
  struct Case {
    const char* state;
    std::optional<std::uint32_t> attempts;
    const char* exception;
    std::int64_t ended;
    const char* stored;
  } cases[] = {
      {"Completed, Errored", 1, "Transfer failed: reset", now - 100, "queued"},
      {"Completed, TimedOut", 2, nullptr, now - 100, "queued"},
      {"Completed, Errored", 3, "Transfer failed: reset", now - 100, "failed"},
      {"Completed, Errored", std::nullopt, "Transfer failed: reset", now - 100, "failed"},
      // The failures the daemon never retries, in its own words, are final at once.
      {"Completed, Rejected", 1, "Banned", now - 100, "failed"},
      {"Completed, Aborted", 1,
       "Transfer aborted: the remote size of 11 does not match expected size 10", now - 100,
       "failed"},
      {"Completed, Errored", 1,
       "One or more errors occurred. (An active or queued download of f from u is already in "
       "progress)",
       now - 100, "failed"},
      {"Completed, Cancelled", 1, nullptr, now - 100, "cancelled"},
      // Still failed half a minute after it ended: the retry did not come.
      {"Completed, Errored", 1, "Transfer failed: reset", now - 31'000, "failed"},
      {"Completed, Errored", 0, "Application shut down", session + 5, "queued"},
      // Interrupted by an earlier start, and never enqueued again.
      {"Completed, Errored", 0, "Application shut down", session - 10'000, "failed"},
  };
  std::vector<Transfer> list;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Transfer t = transfer("u", fmt::format("f{}", i), cases[i].state);
    t.attempts = cases[i].attempts;
    if (cases[i].exception) t.exception = cases[i].exception;
    t.ended_at = daemon_time(cases[i].ended);
    list.push_back(std::move(t));
  }
  poll(list);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const db::TransferRow r = row(list[i].filename);
    EXPECT_EQ(r.state, named_state(cases[i].stored)) << i << " " << cases[i].state;
    EXPECT_EQ(r.error, list[i].exception) << i;
  }

  // Until the login, however long it takes; then as long as each user still waiting could
  // have its turn: here the one.
  set_clock(session + 3'600'000);
  poll(list);
  EXPECT_EQ(row("f9").state, cv::core::db::TransferState::Queued);
  state_->transfer_poll->requeue.logged_in(session, session + 3'600'000);
  set_clock(session + 3'600'000 + slsk::RequeueWatch::kPerUserMs - 1);
  poll(list);
  EXPECT_EQ(row("f9").state, cv::core::db::TransferState::Queued);
  set_clock(session + 3'600'000 + slsk::RequeueWatch::kPerUserMs);
  poll(list);
  EXPECT_EQ(row("f9").state, cv::core::db::TransferState::Failed);
}

// A daemon stopped for good leaves nothing running: rows on their way say they were stopped.
TEST_F(TransferLife, AStoppedDaemonLeavesNoRowDownloading) {
  auto make = [&](const char* file, const char* state) {
    db::TransferRow r;
    r.username = "u";
    r.filename = file;
    r.state = named_state(state);
    r.speed_bps = 50;
    return seed(r);
  };
  const std::int64_t queued = make("q", "queued");
  const std::int64_t running = make("d", "downloading");
  for (auto [file, state] : {std::pair{"p", "paused"}, std::pair{"c", "completed"},
                             std::pair{"f", "failed"}, std::pair{"x", "cancelled"}})
    make(file, state);
  updates();
  slsk::stop_sidecar(app_);
  const std::string why = "Soulseek stopped before the download finished";
  for (const char* file : {"q", "d"}) {
    EXPECT_EQ(row(file).state, cv::core::db::TransferState::Failed) << file;
    EXPECT_EQ(row(file).error, why) << file;
    EXPECT_EQ(row(file).speed_bps, 0) << file;
  }
  for (auto [file, state] : {std::pair{"p", "paused"}, std::pair{"c", "completed"},
                             std::pair{"f", "failed"}, std::pair{"x", "cancelled"}}) {
    EXPECT_EQ(row(file).state, named_state(state)) << file;
    EXPECT_EQ(row(file).error, std::nullopt) << file;
  }
  auto events = updates();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].size(), 2u);
  std::vector<std::int64_t> ids = {events[0][0]["id"], events[0][1]["id"]};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{queued, running}));
}

// A duplicate the daemon refuses to remove is asked again after a pause that doubles, and
// the warning is said once.
TEST(TransferDedupeRefused, IsAskedAgainAfterAPauseAndLoggedOnce) {
  cv::test::RunningFake fake;
  LogCapture log;
  slsk::DuplicatesAsked asked;
  auto entry = [](const char* bytes_state, std::uint64_t bytes) {
    return Json{{"id", *cv::slsk::new_uuid_v4()},
                {"username", "u"},
                {"filename", "f"},
                {"size", 10},
                {"state", bytes_state},
                {"bytesTransferred", bytes},
                {"endedAt", "2026-12-16T12:00:00"}};
  };
  const Json files = Json::array({entry("Completed, Errored", 5), entry("Completed, Errored", 1)});
  ASSERT_EQ(fake.control("POST", "/control/downloads",
                         Json::array({{{"username", "u"}, {"files", files}}}).dump())
                .status,
            204);
  ASSERT_EQ(fake.control("POST", "/control/override",
                         R"({"method":"DELETE","path":".*","status":500,"body":"busy"})")
                .status,
            204);
  auto listed = cv::slsk::slskd_list_downloads(fake.client());
  ASSERT_TRUE(listed) << listed.error().display();
  fake.take_requests();
  std::vector<int> asked_at;
  for (std::int64_t t = 0; t <= 40'000; t += 1000) {
    EXPECT_EQ(slsk::dedupe_transfers(fake.client(), *listed, asked, t).size(), 1u);
    for (const auto& r : fake.take_requests())
      if (r["method"] == "DELETE") asked_at.push_back(static_cast<int>(t / 1000));
  }
  EXPECT_EQ(asked_at, (std::vector<int>{0, 5, 15, 35}));
  EXPECT_EQ(log.count("cancelling duplicate transfer entry u / f"), 1u);
}

// A flood of duplicates the daemon refuses to remove costs a request now and then, each
// entry asked again only after its own pause; once the daemon takes removals again they go
// at the pace of a tick's share, and entries it no longer lists are forgotten.
TEST(TransferDedupeRefused, AFloodIsAskedOnlyNowAndThenWhileTheDaemonRefuses) {
  cv::test::RunningFake fake;
  auto refuse = [&] {
    ASSERT_EQ(fake.control("POST", "/control/override",
                           R"({"method":"DELETE","path":".*","status":500,"body":"busy"})")
                  .status,
              204);
  };
  refuse();
  std::vector<Transfer> listed;
  constexpr int kPairs = 300;
  for (int i = 0; i < kPairs; ++i)
    for (std::uint64_t bytes : {5, 1}) {
      Transfer t;
      t.id = *cv::slsk::new_uuid_v4();
      t.username = "u";
      t.filename = fmt::format("f{}", i);
      t.size = 10;
      t.state = "Completed, Errored";
      t.bytes_transferred = bytes;
      listed.push_back(std::move(t));
    }
  slsk::DuplicatesAsked asked;
  fake.take_requests();
  std::map<std::string, std::vector<std::int64_t>> asks;  // by path, the times it was asked
  std::vector<std::int64_t> refused_at;
  auto tick = [&](std::int64_t t) {
    (void)slsk::dedupe_transfers(fake.client(), listed, asked, t);
    int sent = 0;
    for (const auto& r : fake.take_requests())
      if (r["method"] == "DELETE") {
        asks[r["path"].get<std::string>()].push_back(t);
        ++sent;
      }
    return sent;
  };
  for (std::int64_t t = 0; t <= 150'000; t += 1000)
    for (int i = tick(t); i > 0; --i) refused_at.push_back(t);
  EXPECT_EQ(refused_at, (std::vector<std::int64_t>{0, 5'000, 15'000, 35'000, 75'000}));

  // Taken now: what was removed is no longer listed.
  ASSERT_EQ(fake.control("DELETE", "/control/override").status, 204);
  std::vector<int> per_tick;
  for (std::int64_t t = 155'000; t <= 170'000; t += 1000) {
    per_tick.push_back(tick(t));
    std::erase_if(listed, [&](const Transfer& d) {
      return asks.contains("/api/v0/transfers/downloads/u/" + d.id);
    });
  }
  EXPECT_EQ(per_tick.front(), 50);
  EXPECT_EQ(asks.size(), static_cast<std::size_t>(kPairs));
  for (const auto& [path, times] : asks)
    for (std::size_t i = 1; i < times.size(); ++i)
      ASSERT_GE(times[i] - times[i - 1], slsk::DuplicatesAsked::kFirstPauseMs << (i - 1)) << path;
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kPairs));
  EXPECT_EQ(asked.size(), 0u);
}

// Against the fake daemon program: the same points as the daemon shows them over time.
class DaemonTransferLife : public SoulseekTransfers {
 protected:
  void timing(const Json& times) { control("/control/downloads/timing", times.dump()); }
  // slsk_download of one file of 10 bytes from `user`.
  Answer download_one(const std::string& user, const std::string& file) {
    return run_async("slsk_download",
                     {{"username", user}, {"files", Json::array({Json::array({file, 10})})}});
  }
  // Every move and retry the fake has waiting happens now.
  void settle() { control("/control/downloads/settle", "{}"); }
  // Takes the events since the last look: each row's states, a change at a time, into
  // history_; answers the number of polls they came from.
  int record() {
    int polls = 0;
    for (auto& [name, payload] : events_->take()) {
      if (name != "transfer://update") continue;
      ++polls;
      for (const Json& r : Json::parse(payload)) {
        auto& states = history_[r["filename"].get<std::string>()];
        if (states.empty() || states.back() != r["state"]) states.push_back(r["state"]);
      }
    }
    return polls;
  }
  bool reaches(const std::string& file, const std::string& state) {
    return eventually([&] {
      record();
      const auto& states = history_[file];
      return !states.empty() && states.back() == state;
    });
  }
  void polls(int n) {
    int seen = 0;
    ASSERT_TRUE(eventually([&] { return (seen += record()) >= n; }));
  }
  std::vector<cv::slsk::Transfer> listed() {
    return cv::slsk::slskd_list_downloads(state_->sidecar.lock()->value().client)
        .value_or(std::vector<cv::slsk::Transfer>{});
  }

  std::map<std::string, std::vector<std::string>> history_;
};

// The completion's file comes after the completion, and its name was taken: the row waits,
// then records the renamed file, and the follow-up runs once. The road that enqueued the
// download makes no difference; here it is a retry.
TEST_F(DaemonTransferLife, ARetriedDownloadWhoseNameIsTakenIsRecordedAndScannedOnce) {
  LogCapture log;
  cv::test::write_file(downloads_ / "Album/01.flac", "an older file of that name");
  start();
  const std::string file = "p\\Album\\01.flac";
  db::TransferRow failed;
  failed.username = "ann";
  failed.filename = file;
  failed.size_bytes = 8;
  failed.state = cv::core::db::TransferState::Failed;
  seed(failed);
  // Long enough that only settle() moves the file in.
  timing({{"move_ms", 600'000}});
  EXPECT_EQ(run_async("slsk_retry_all").body, "1");
  Json moved = control("/control/downloads/advance",
                       Json{{"to", "completed"}, {"content", "new file"}}.dump());
  ASSERT_EQ(moved.size(), 1u);
  const std::string landed = moved[0]["path"];
  EXPECT_EQ(fs::path(landed).parent_path(), downloads_ / "Album");
  EXPECT_TRUE(fs::path(landed).filename().string().starts_with("01_")) << landed;
  ASSERT_TRUE(reaches(file, "downloading"));
  polls(2);
  EXPECT_EQ(row(file).state, cv::core::db::TransferState::Downloading);
  EXPECT_EQ(log.count("a download completed; rescanning library"), 0u);

  settle();
  ASSERT_TRUE(reaches(file, "completed"));
  EXPECT_EQ(row(file).local_path, landed);
  EXPECT_EQ(cv::test::read_file(landed), "new file");
  polls(2);
  EXPECT_EQ(log.count("a download completed; rescanning library"), 1u);
}

// Two attempts fail and the daemon tries again; the third failure stays. The row never says
// failed before that.
TEST_F(DaemonTransferLife, RetriesOfTheDaemonShowAsQueuedUntilTheLastFails) {
  start();
  const std::string file = "p\\A\\1.flac";
  ASSERT_EQ(download_one("ann", file).body, "[1,0]");
  // Each failure stays failed until settle() lets the daemon queue it again.
  timing({{"retry_gap_ms", 600'000}});
  control("/control/downloads/advance", R"({"to":"in_progress"})");
  ASSERT_TRUE(reaches(file, "downloading"));
  for (std::uint32_t attempt = 1; attempt <= 2; ++attempt) {
    control("/control/downloads/advance", R"({"to":"failed"})");
    ASSERT_TRUE(eventually([&] {
      auto now = listed();
      return now.size() == 1 && now[0].state == "Completed, Errored" && now[0].attempts == attempt;
    }));
    polls(2);
    EXPECT_EQ(row(file).state, cv::core::db::TransferState::Queued) << attempt;
    settle();
    ASSERT_TRUE(eventually([&] {
      auto now = listed();
      return now.size() == 1 && now[0].state == "Queued, Locally" && now[0].next_attempt_at;
    }));
  }
  control("/control/downloads/advance", R"({"to":"failed"})");
  ASSERT_TRUE(reaches(file, "failed"));
  EXPECT_EQ(history_[file], (std::vector<std::string>{"downloading", "queued", "failed"}));
  EXPECT_EQ(row(file).error, "Transfer failed: simulated");
}

// The failures the daemon never retries are failed from the first poll that sees them, with
// the daemon's own words: never shown queued as if it would try again.
TEST_F(DaemonTransferLife, FailuresTheDaemonNeverRetriesAreFailedAtOnce) {
  start();
  const struct {
    const char* file;
    Json order;
    const char* state;
    const char* error_start;
  } cases[] = {
      {"p\\A\\size.flac",
       {{"to", "failed"}, {"kind", "size_mismatch"}},
       "Completed, Aborted",
       "Transfer aborted: the remote size of "},
      {"p\\A\\twice.flac",
       {{"to", "failed"}, {"kind", "duplicate"}},
       "Completed, Errored",
       "One or more errors occurred. (An active or queued download of "},
      {"p\\A\\refused.flac", {{"to", "rejected"}}, "Completed, Rejected", "Transfer rejected"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(download_one("ann", c.file).body, "[1,0]") << c.file;
    control("/control/downloads/advance", Json{{"to", "in_progress"}, {"filename", c.file}}.dump());
    ASSERT_TRUE(reaches(c.file, "downloading")) << c.file;
  }
  for (const auto& c : cases) {
    Json order = c.order;
    order["filename"] = c.file;
    control("/control/downloads/advance", order.dump());
  }
  for (const auto& c : cases) {
    ASSERT_TRUE(reaches(c.file, "failed")) << c.file;
    EXPECT_EQ(history_[c.file], (std::vector<std::string>{"downloading", "failed"})) << c.file;
    EXPECT_TRUE(row(c.file).error.value_or("").starts_with(c.error_start)) << c.file;
  }
  std::map<std::string, std::string> daemon_states;
  for (const Transfer& t : listed()) daemon_states[t.filename] = t.state;
  // They stay failed: no retry comes, however long the poller watches.
  polls(3);
  for (const auto& c : cases) {
    EXPECT_EQ(daemon_states[c.file], c.state) << c.file;
    EXPECT_EQ(history_[c.file].back(), "failed") << c.file;
  }
}

// A restart of the daemon errs every unfinished download and enqueues each again, as a new
// record, after its login. The rows stay the same rows and follow; once the daemon is
// stopped for good they say so.
TEST_F(DaemonTransferLife, DownloadsARestartInterruptedFollowTheirNewRecords) {
  start();
  const std::string a = "p\\A\\1.flac";
  const std::string b = "p\\A\\2.flac";
  ASSERT_EQ(run_async("slsk_download",
                      {{"username", "ann"},
                       {"files", Json::array({Json::array({a, 10}), Json::array({b, 10})})}})
                .body,
            "[2,0]");
  const std::int64_t id_a = id_of(a);
  const std::int64_t id_b = id_of(b);
  control("/control/downloads/advance", Json{{"to", "in_progress"}, {"filename", a}}.dump());
  ASSERT_TRUE(reaches(a, "downloading"));
  const std::string old_a = daemon_id("ann", a);

  // Corvane's own restart, as a settings change makes it.
  ASSERT_TRUE(run_async("slsk_setup").ok);
  control_ = std::make_unique<httplib::Client>(state_->sidecar.lock()->value().client.base_url);
  ASSERT_TRUE(reaches(a, "queued"));
  ASSERT_TRUE(eventually([&] {
    const std::string now_a = daemon_id("ann", a);
    return now_a != "<none>" && now_a != old_a;
  }));
  // The interrupted records go as the duplicates they are now; the new ones stay.
  ASSERT_TRUE(eventually([&] {
    int shown = 0;
    for (const Json& t : Json::parse(control_->Get("/control/downloads")->body))
      shown += !t["hidden"].get<bool>();
    return shown == 2;
  }));
  polls(2);
  EXPECT_EQ(row(a).id, id_a);
  EXPECT_EQ(row(b).id, id_b);
  EXPECT_EQ(row(b).state, cv::core::db::TransferState::Queued);
  for (const std::string& f : {a, b})
    EXPECT_EQ(std::count(history_[f].begin(), history_[f].end(), "failed"), 0) << f;

  control("/control/downloads/advance", Json{{"to", "completed"}, {"filename", a}}.dump());
  ASSERT_TRUE(reaches(a, "completed"));
  EXPECT_EQ(row(a).id, id_a);

  EXPECT_EQ(run_async("slsk_stop").body, "null");
  EXPECT_EQ(row(b).state, cv::core::db::TransferState::Failed);
  EXPECT_EQ(row(b).error, "Soulseek stopped before the download finished");
  EXPECT_EQ(row(a).state, cv::core::db::TransferState::Completed);
}

// After a restart the daemon enqueues the interrupted downloads again one user at a time, each
// after reaching the peer, and only logs the ones it cannot reach: rows stay queued while it
// may still be at it, however long that takes, and only the unreachable peer's ends failed once
// every user still waiting could have had its turn. The clock stands still until the test
// moves it.
TEST_F(DaemonTransferLife, AfterARestartRowsStayQueuedWhileTheDaemonEnqueuesThemAgain) {
  start();
  const std::vector<std::string> users = {"ann", "bob", "cat", "gone"};
  auto file_of = [](const std::string& user) { return "p\\" + user + "\\1.flac"; };
  for (const std::string& user : users) ASSERT_EQ(download_one(user, file_of(user)).body, "[1,0]");
  timing({{"requeue_ms", 300}});
  auto now = std::make_shared<std::atomic<std::int64_t>>(wall_ms());
  state_->clock.set([now] { return now->load(); });

  ASSERT_TRUE(run_async("slsk_setup").ok);
  control_ = std::make_unique<httplib::Client>(state_->sidecar.lock()->value().client.base_url);
  control("/control/users/offline", Json::array({"gone"}).dump());
  auto back = [&](const std::string& user) {
    for (const Transfer& t : listed())
      if (t.username == user && t.state == "Queued, Locally") return true;
    return false;
  };
  ASSERT_TRUE(eventually([&] { return back("ann") && back("bob") && back("cat"); }));
  // Its turn is over, but no poll can know: it could still be on its way.
  polls(2);
  EXPECT_EQ(row(file_of("gone")).state, cv::core::db::TransferState::Queued);
  EXPECT_FALSE(back("gone"));

  now->fetch_add(slsk::RequeueWatch::kPerUserMs);
  ASSERT_TRUE(reaches(file_of("gone"), "failed"));
  EXPECT_EQ(row(file_of("gone")).error, "Application shut down");
  record();
  for (const std::string& user : users) {
    const auto& states = history_[file_of(user)];
    EXPECT_EQ(std::count(states.begin(), states.end(), "failed"), user == "gone" ? 1 : 0) << user;
    if (user != "gone") {
      EXPECT_EQ(row(file_of(user)).state, cv::core::db::TransferState::Queued) << user;
    }
  }
}

// A restart that cannot start the daemon again leaves it gone: rows say so too.
TEST_F(DaemonTransferLife, ARestartThatEndsWithNoDaemonLeavesNoRowQueued) {
  start();
  const std::string file = "p\\A\\1.flac";
  ASSERT_EQ(download_one("ann", file).body, "[1,0]");
  state_->config.lock()->soulseek.password.reset();
  EXPECT_EQ(run_async("slsk_setup").error(), "enter your Soulseek credentials in Settings first");
  EXPECT_EQ(row(file).state, cv::core::db::TransferState::Failed);
  EXPECT_EQ(row(file).error, "Soulseek stopped before the download finished");
}

// Downloads from several peers at once, from the page, a retry and a resume: the daemon takes
// two enqueues at a time, each answered only once the peer is reached, and answers a third
// 429. Every enqueue waits its turn in Corvane instead, so none is refused as busy.
TEST_F(DaemonTransferLife, EnqueuesFromEveryRoadWaitTheirTurnAndNoneIsRefusedBusy) {
  start();
  timing({{"enqueue_ms", 600}});
  db::TransferRow failed;
  failed.username = "fay";
  failed.filename = "p\\F\\1.flac";
  failed.size_bytes = 10;
  failed.state = cv::core::db::TransferState::Failed;
  seed(failed);
  db::TransferRow paused = failed;
  paused.username = "pat";
  paused.state = cv::core::db::TransferState::Paused;
  const std::int64_t paused_id = seed(paused);

  std::vector<std::future<Answer>> calls;
  for (int i = 0; i < 4; ++i)
    calls.push_back(std::async(std::launch::async, [this, i] {
      return download_one(fmt::format("peer{}", i), "p\\D\\1.flac");
    }));
  calls.push_back(std::async(std::launch::async, [this] { return run_async("slsk_retry_all"); }));
  calls.push_back(std::async(std::launch::async, [this, paused_id] {
    return run_async("slsk_resume", id_arg(paused_id));
  }));
  std::vector<std::string> answers;
  for (auto& c : calls) answers.push_back(c.get().body);
  EXPECT_EQ(answers, (std::vector<std::string>{"[1,0]", "[1,0]", "[1,0]", "[1,0]", "1", "null"}));
  const Json seen = Json::parse(control_->Get("/control/downloads/timing")->body);
  EXPECT_EQ(seen["busy_answers"], 0);
  EXPECT_LE(seen["peak_enqueues"].get<int>(), 2);
  EXPECT_EQ(listed().size(), 6u);

  // A refusal keeps its status, in words.
  control("/control/users/offline", R"(["gone"])");
  EXPECT_EQ(download_one("gone", "p\\D\\2.flac").error(),
            "slskd api error: the download was not queued: the daemon could not start it (HTTP "
            "500): Failed to enqueue: user gone appears to be offline");
}

// The daemon answers an enqueue only once it has reached the peer. A request that ends
// first is not the end: the list is read again, and a download the daemon took is queued.
TEST_F(DaemonTransferLife, AnEnqueueThatAnswersLateStillCountsWhenTheDaemonTookIt) {
  start();
  state_->transfer_poll->enqueue = {.answer = 300ms, .recheck_for = 60s, .recheck_every = 50ms};
  timing({{"enqueue_ms", 1500}});
  const std::string file = "p\\Slow\\1.flac";
  EXPECT_EQ(download_one("ann", file).body, "[1,0]");
  EXPECT_EQ(row(file).state, cv::core::db::TransferState::Queued);

  // Nothing came of it: the failure stands once the list has been read again.
  control("/control/users/offline", R"(["gone"])");
  state_->transfer_poll->enqueue.recheck_for = 1s;
  Answer lost = download_one("gone", file);
  EXPECT_FALSE(lost.ok);
  EXPECT_TRUE(lost.error().starts_with("http error: ")) << lost.error();
  EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
}  // namespace corvane
