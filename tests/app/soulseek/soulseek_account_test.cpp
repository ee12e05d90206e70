// What reaches the running daemon without a restart, against the fake daemon: a changed
// account (a reconnect in place, our own lines going by the name logged in with), Connect on
// a connection that is down, share scans asked for when they count and a saved cache used at
// the next start, and new download folders; and a save whose restart a newer start took over.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "chat_line_fixture.hpp"
#include "daemon/sidecar.hpp"
#include "fake_daemon_install.hpp"
#include "soulseek/daemon_status.hpp"
#include "support/daemon_time.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using chat_fixture::ChatLines;
using chat_fixture::Json;
using command_fixture::Answer;
using room_fixture::eventually;

class SoulseekAccount : public ChatLines {
 protected:
  SoulseekAccount() {
    // The server knows bob, by the password "right"; alice logs in with any.
    cv::test::write_file(home_ / "accounts.json", R"({"bob":"right"})");
    ::setenv("FAKE_SLSKD_SERVER_ACCOUNTS", (home_ / "accounts.json").c_str(), 1);
    cv::test::write_file(home_ / "scenario", "ok");
    ::setenv("FAKE_SLSKD_SCENARIO_FILE", (home_ / "scenario").c_str(), 1);
    ::setenv("FAKE_SLSKD_LOG", (home_ / "daemon.log").c_str(), 1);
  }
  ~SoulseekAccount() override {
    slsk::stop_sidecar(app_);
    for (const char* name :
         {"FAKE_SLSKD_SERVER_ACCOUNTS", "FAKE_SLSKD_SCENARIO_FILE", "FAKE_SLSKD_LOG",
          "FAKE_SLSKD_SHARE_SCAN_MS", "FAKE_SLSKD_SLOW_HEALTH"})
      ::unsetenv(name);
  }

  int pid() { return state_->sidecar.lock()->value().process.child.pid(); }
  Json status() {
    Answer a = run_async("slsk_status");
    EXPECT_TRUE(a.ok) << a.body;
    return a.json();
  }
  Answer credentials(const std::string& username, const std::string& password) {
    return run_async("slsk_set_credentials",
                     Json{{"username", username}, {"password", password}}.dump());
  }

  // The "start" lines the fake daemon wrote, one per process started.
  std::vector<Json> starts() { return test::fake_daemon_starts(home_ / "daemon.log"); }
  fs::path data_dir() { return state_->config.lock()->slskd.data_dir; }

  std::vector<std::string> stored_texts() {
    std::vector<std::string> out;
    for (const auto& row : rows()) out.push_back(row.text);
    return out;
  }
};

TEST_F(SoulseekAccount, ANewAccountLogsInOnTheSameDaemonAndOwnLinesGoByTheNameLoggedIn) {
  start_daemon();
  const int first = pid();
  feed(Json::array({{{"room", "jazz"}, {"username", "dave"}, {"message", "warm"}}}));
  ASSERT_TRUE(wait_lines(1));

  const std::int64_t before = cv::test::wall_ms() - 1000;
  ASSERT_EQ(credentials("bob", "right").body, "null");
  EXPECT_EQ(pid(), first);
  const auto deletes = requests("DELETE", "/api/v0/server");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_TRUE(Json::parse(deletes[0]["body"].get<std::string>()).is_string()) << deletes[0];
  EXPECT_EQ(requests("PUT", "/api/v0/server").size(), 1u);
  EXPECT_EQ(Json::parse(daemon("GET", "/api/v0/application").body)["user"]["username"], "bob");
  const Json now = status();
  EXPECT_EQ(now["username"], "bob");
  EXPECT_EQ(now["state"], "Connected, LoggedIn");

  // The daemon echoed our lines under alice until the switch, and under bob since.
  const std::int64_t later = cv::test::wall_ms() + 2000;
  feed(Json::array({
      {{"room", "jazz"},
       {"username", "alice"},
       {"message", "echo as alice"},
       {"timestamp", cv::test::daemon_time(before)}},
      {{"room", "jazz"},
       {"username", "alice"},
       {"message", "alice is someone else now"},
       {"timestamp", cv::test::daemon_time(later)}},
      {{"room", "jazz"},
       {"username", "bob"},
       {"message", "echo as bob"},
       {"timestamp", cv::test::daemon_time(later)}},
      {{"room", "jazz"},
       {"username", "carol"},
       {"message", "done"},
       {"timestamp", cv::test::daemon_time(later)}},
  }));
  ASSERT_TRUE(eventually([&] { return stored_texts().size() >= 3; }));
  EXPECT_EQ(stored_texts(),
            (std::vector<std::string>{"warm", "alice is someone else now", "done"}));
}

// A refused login is left as it is: the page says so, and only the user's Connect or a new
// account tries again; Connect on a connection that is down reconnects the same daemon.
TEST_F(SoulseekAccount, ARefusedLoginOrAKickWaitsForTheUserAndConnectReconnectsInPlace) {
  start_daemon();
  const int first = pid();
  ASSERT_EQ(credentials("bob", "wrong").body, "null");
  EXPECT_EQ(pid(), first);
  Json now = status();
  EXPECT_EQ(now["state"], "Disconnected");
  EXPECT_EQ(now["logged_in"], false);

  const Answer connect = run_async("slsk_setup");
  EXPECT_TRUE(connect.error().starts_with("connecting to the Soulseek server failed: "))
      << connect.body;
  EXPECT_NE(connect.error().find("INVALIDPASS"), std::string::npos) << connect.body;
  EXPECT_EQ(pid(), first);
  // The reconnect's login and Connect's: nothing tried by itself.
  EXPECT_EQ(requests("PUT", "/api/v0/server").size(), 2u);

  // A daemon that is not connected shows no pending reconnect: a new account restarts it.
  ASSERT_EQ(credentials("bob", "right").body, "null");
  const int second = pid();
  EXPECT_NE(second, first);
  now = status();
  EXPECT_EQ(now["username"], "bob");
  EXPECT_EQ(now["logged_in"], true);

  control("/control/kick", "");
  now = status();
  EXPECT_EQ(now["state"], "Disconnected");
  EXPECT_EQ(now["connected"], false);
  const Answer again = run_async("slsk_setup");
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.json()["state"], "Connected, LoggedIn");
  EXPECT_EQ(pid(), second);
  EXPECT_EQ(requests("PUT", "/api/v0/server").size(), 1u);
}

// Held scans: a share change read during the start's scan is scanned once that one has ended,
// and a start with the shares of the last scan seen to its end restores the daemon's cache.
TEST_F(SoulseekAccount, ShareScansCountAndAStartWithUnchangedSharesRestoresTheCache) {
  ::setenv("FAKE_SLSKD_SHARE_SCAN_MS", "held", 1);
  const fs::path music = home_ / "Music", more = home_ / "More";
  cv::test::write_file(music / "a.mp3", "a");
  cv::test::write_file(more / "b.mp3", "b");
  state_->config.lock()->soulseek.share_folders = {music};
  const auto app = [&] { return Json::parse(daemon("GET", "/api/v0/application").body); };
  const auto shared = [&](const std::string& name) {
    return Json::parse(daemon("POST", "/control/shares/request", Json{{"filename", name}}.dump())
                           .body)["shared"] == true;
  };
  const auto finish = [&] {
    return eventually([&] { return daemon("POST", "/control/shares/finish").status == 204; });
  };
  const auto scans_asked = [&] { return requests("PUT", "/api/v0/shares").size(); };

  start_daemon();
  ASSERT_TRUE(eventually([&] { return app()["shares"]["scanning"] == true; }));
  const std::string both = Json{{"folders", {music.string(), more.string()}}}.dump();
  ASSERT_EQ(run_async("slsk_set_share_folders", both).body, "null");
  ASSERT_TRUE(eventually([&] { return app()["shares"]["scanPending"] == true; }));
  // A look at the daemon after the mark, so the keeper can see it during this scan (it would
  // ask all the same, later).
  const auto looks = [&] { return requests("GET", "/api/v0/application").size(); };
  const std::size_t looked = looks();
  ASSERT_TRUE(eventually([&] { return looks() > looked; }));
  ASSERT_TRUE(finish());
  // The scan covered the list it began with; the keeper's next scan may already have begun.
  EXPECT_FALSE(shared("More\\b.mp3"));
  ASSERT_TRUE(eventually([&] { return scans_asked() == 2; }));
  ASSERT_TRUE(finish());
  // Ended on the scan's own thread a moment after the finish is answered.
  ASSERT_TRUE(eventually([&] { return app()["shares"]["scanning"] == false; }));
  EXPECT_TRUE(shared("Music\\a.mp3"));
  EXPECT_TRUE(shared("More\\b.mp3"));
  const fs::path record = data_dir() / "shares-scanned.json";
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }));

  const auto share_scan_flag = [&] {
    const auto argv = starts().back()["argv"].get<std::vector<std::string>>();
    return std::ranges::count(argv, "--no-share-scan") == 1;
  };
  ASSERT_EQ(run_async("slsk_stop").body, "null");
  start_daemon();
  EXPECT_FALSE(share_scan_flag());
  EXPECT_EQ(scans_asked(), 0u);
  EXPECT_TRUE(shared("More\\b.mp3"));

  // Other shares: the daemon starts sharing nothing, and scans them.
  ASSERT_EQ(run_async("slsk_stop").body, "null");
  state_->config.lock()->soulseek.share_folders = {more};
  start_daemon();
  EXPECT_TRUE(share_scan_flag());
  EXPECT_EQ(scans_asked(), 1u);
  EXPECT_FALSE(shared("More\\b.mp3"));
  EXPECT_FALSE(fs::exists(record));

  // A part made only of dots: refused, nothing saved.
  const std::string dotted = (home_ / "Music/../More").string();
  EXPECT_EQ(run_async("slsk_set_share_folders", Json{{"folders", {dotted}}}.dump()).error(),
            "slskd refuses to share a folder whose path holds a part made only of dots "
            "(\"..\"): " +
                dotted);
  EXPECT_EQ(state_->config.lock()->soulseek.share_folders, std::vector<fs::path>{more});
}

TEST_F(SoulseekAccount, NewDownloadFoldersReachTheSameDaemon) {
  start_daemon();
  const int first = pid();
  const fs::path downloads = home_ / "new downloads", incomplete = home_ / "new incomplete";
  ASSERT_EQ(
      run_async(
          "set_download_dirs",
          Json{{"downloadDir", downloads.string()}, {"incompleteDir", incomplete.string()}}.dump())
          .body,
      "null");
  EXPECT_EQ(pid(), first);
  // Read from slskd.yml a moment after the write, as the daemon takes every live setting.
  ASSERT_TRUE(eventually([&] {
    return Json::parse(daemon("GET", "/control/config").body)["downloads"] == downloads.string();
  }));
  auto enqueued = daemon("POST", "/api/v0/transfers/downloads/bob",
                         R"([{"filename":"@@bob\\Album\\01.flac","size":3}])");
  ASSERT_EQ(enqueued.status, 201) << enqueued.body;
  auto moved = daemon("POST", "/control/downloads/advance", R"({"to":"completed"})");
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(Json::parse(moved.body).at(0)["path"], (downloads / "Album/01.flac").string());
}

// A save's restart waits for a daemon that is slow to answer; a later save, then Connect,
// take over. The saves have taken: both answer success, and the daemon runs with the last.
TEST_F(SoulseekAccount, ASaveWhoseRestartANewerStartTookOverAnswersSuccess) {
  start_daemon();
  const auto limits = [&](int download_slots) {
    return std::async(std::launch::async, [this, download_slots] {
      return run_async("set_soulseek_limits", Json{{"uploadSlots", 1},
                                                   {"downloadSlots", download_slots},
                                                   {"uploadSpeedLimitKbps", 0},
                                                   {"downloadSpeedLimitKbps", 0}}
                                                  .dump());
    });
  };
  cv::test::write_file(home_ / "scenario", "slow-health");
  ::setenv("FAKE_SLSKD_SLOW_HEALTH", "1000000", 1);
  auto first = limits(5);
  ASSERT_TRUE(eventually([&] { return starts().size() == 2; }));
  auto second = limits(7);
  ASSERT_TRUE(eventually([&] { return state_->config.lock()->soulseek.download_slots == 7; }));
  cv::test::write_file(home_ / "scenario", "ok");
  const Answer connect = run_async("slsk_setup");
  EXPECT_TRUE(connect.ok) << connect.body;
  EXPECT_EQ(first.get().body, "null");
  EXPECT_EQ(second.get().body, "null");
  EXPECT_NE(cv::test::read_file(data_dir() / "slskd.yml").find("    slots: 7\n"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane
