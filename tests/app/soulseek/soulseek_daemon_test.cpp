// The daemon's start, status, watchdog, stop and restarting settings, against the fake
// daemon program installed where the real one goes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cv/base/http.hpp"
#include "cv/base/log.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "daemon/sidecar.hpp"
#include "fake_daemon_install.hpp"
#include "soulseek/daemon_starts.hpp"
#include "soulseek/daemon_status.hpp"
#include "soulseek_daemon_fixture.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/yaml_lines.hpp"

namespace corvane {
namespace {

using cv::test::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using soulseek_daemon_fixture::Answer;
using soulseek_daemon_fixture::SoulseekDaemon;
using Json = nlohmann::ordered_json;

using cv::test::LogCapture;

// The watchdogs' clock, held by the test: each tick waits until the test steps the clock past
// its wait, then runs on the test's thread, so a step is over when every tick it ran is.
class WatchdogClock {
 public:
  ~WatchdogClock() {
    std::lock_guard lock(held_->mutex);
    held_->due.clear();
  }
  void install(AppState& state) {
    *state.watchdog_wait.lock() = [held = held_](const AppHandle&, std::chrono::milliseconds delay,
                                                 std::function<void()> next) {
      std::lock_guard lock(held->mutex);
      held->delays.push_back(delay);
      held->due.push_back(std::move(next));
    };
  }
  // Runs every tick now waiting, in the order they were armed; gives how many ran.
  std::size_t step() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(held_->mutex);
      due.swap(held_->due);
    }
    for (auto& tick : due) tick();
    return due.size();
  }
  // Steps until `done` holds; false when it never does while ticks are left.
  template <class Pred>
  bool step_until(Pred&& done) {
    for (int steps = 0; steps < 100 && !done(); ++steps)
      if (step() == 0) break;
    return done();
  }
  std::vector<std::chrono::milliseconds> delays() {
    std::lock_guard lock(held_->mutex);
    return held_->delays;
  }

 private:
  struct Held {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> due;
  };
  std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

TEST_F(SoulseekDaemon, SetupStartsTheDaemonAndStopEndsIt) {
  Answer setup = run_async("slsk_setup");
  ASSERT_TRUE(setup.ok) << setup.body;
  auto events = status_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0],
            R"({"connected":false,"logged_in":false,"message":"fetching slskd","running":false})");
  EXPECT_EQ(events[1],
            R"({"binary_installed":true,"running":true,"connected":true,"logged_in":true,)"
            R"("username":"alice","soulseek_address":"vps.slsknet.org:2271",)"
            R"("state":"Connected, LoggedIn","version":"0.26.0"})");
  // The command answers the full status it emitted.
  EXPECT_EQ(setup.body, events[1]);

  // Started from its argument vector, with an owner-only configuration on loopback ports.
  auto started = starts();
  ASSERT_EQ(started.size(), 1u);
  const std::vector<std::string> argv = {(bin_dir() / "slskd").string(),
                                         "--config",
                                         config_file().string(),
                                         "--app-dir",
                                         (data_dir() / "app").string(),
                                         "--no-version-check",
                                         "--no-logo",
                                         "--no-share-scan"};
  EXPECT_EQ(started[0]["argv"].get<std::vector<std::string>>(), argv);
  EXPECT_EQ(started[0]["config_mode"], "0600");
  const std::string yml = cv::test::read_file(config_file());
  EXPECT_NE(cv::test::yaml_line_value(yml, "port"), cv::test::yaml_line_value(yml, "listen_port"));
  EXPECT_EQ(cv::test::yaml_line_value(yml, "ip_address"), "127.0.0.1");

  // The status command asks the daemon, emits and answers the same full status.
  Answer status = run_async("slsk_status");
  EXPECT_EQ(status.body, events[1]);
  EXPECT_EQ(status_events().back(), events[1]);

  const std::string first_key = state_->sidecar.lock()->value().client.api_key;
  ASSERT_TRUE(run_async("slsk_setup").ok);
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_NE(state_->sidecar.lock()->value().client.api_key, first_key);
  const int pid = state_->sidecar.lock()->value().process.child.pid();

  Answer stop = run_async("slsk_stop");
  EXPECT_EQ(stop.body, "null");
  EXPECT_EQ(status_events().back(), R"({"connected":false,"logged_in":false,"running":false})");
  EXPECT_FALSE(running());
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  EXPECT_EQ(run_async("slsk_list_conversations").error(),
            "Soulseek is not running — connect in Settings first");
  // Stopping again still reports the service as stopped.
  EXPECT_EQ(run_async("slsk_stop").body, "null");
  EXPECT_EQ(status_events().back(), R"({"connected":false,"logged_in":false,"running":false})");
}

TEST_F(SoulseekDaemon, FailedStartsAnswerTheirTextAndReportIt) {
  state_->daemon_starts->readiness.deadline = 1s;
  const std::string p = config_file().string();
  const std::string another =
      "slskd shut down immediately — another instance was likely still running.                "
      "      Retry in a moment; Corvane cleans up stale instances automatically.";
  struct Case {
    const char* scenario;
    std::string error;
  } cases[] = {
      {"exit1", "slskd exited during startup with exit status: 1 (config: " + p +
                    "): fatal: simulated failure"},
      {"exit0", another},
      {"unhealthy", "slskd did not become healthy within 1s (config: " + p + "): "},
      {"hang", "slskd did not become healthy within 1s (config: " + p + "): "},
  };
  for (const Case& c : cases) {
    set_scenario(c.scenario);
    statuses_.clear();
    Answer setup = run_async("slsk_setup");
    ASSERT_FALSE(setup.ok) << c.scenario;
    // The readiness texts end in what the daemon wrote, which may be nothing at all.
    EXPECT_EQ(setup.error().substr(0, c.error.size()), c.error) << c.scenario;
    auto events = status_events();
    ASSERT_EQ(events.size(), 2u) << c.scenario;
    auto failed = Json::parse(events[1]);
    EXPECT_EQ(failed["message"].get<std::string>(), "failed to start slskd: " + setup.error())
        << c.scenario;
    EXPECT_FALSE(failed["running"].get<bool>());
    EXPECT_FALSE(running()) << c.scenario;
  }
}

// The daemon also exits with status 0 when it refuses its settings or folders, or finds its
// lock taken: then it says why on its standard output, and that is what the user reads.
TEST_F(SoulseekDaemon, TheDaemonsOwnReasonReplacesTheFixedText) {
  const fs::path app_dir = data_dir() / "app";
  fs::create_directories(app_dir);
  const int held = ::open((app_dir / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  Answer setup = run_async("slsk_setup");
  ::close(held);
  ASSERT_FALSE(setup.ok);
  EXPECT_EQ(setup.error(),
            "slskd exited during startup with exit status: 0 (config: " + config_file().string() +
                "): fatal: another instance is running (" + app_dir.string() + "/.lock is held)");
  EXPECT_EQ(Json::parse(status_events().back())["message"],
            "failed to start slskd: " + setup.error());
  EXPECT_TRUE(run_async("slsk_setup").ok);
}

// What the daemon refuses to start with never reaches it: its HTTPS listener on every
// interface (and the port that one would take), limits of 0, two shares of one name. What
// the user set stays in the settings.
TEST_F(SoulseekDaemon, TheDaemonStartsWhateverTheLimitsSharesAndPort5031) {
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(5031);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // Another test may hold it already; either way the daemon must not want it.
  if (::bind(taken, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) ::listen(taken, 1);
  {
    auto config = state_->config.lock();
    config->soulseek.upload_slots = 0;
    config->soulseek.download_slots = 0;
    config->soulseek.upload_speed_limit_kbps = 0;
    config->soulseek.download_speed_limit_kbps = 0;
    config->soulseek.share_folders = {home_ / "a/Music", home_ / "b/Music", home_ / "c/music/"};
  }
  Answer setup = run_async("slsk_setup");
  ::close(taken);
  ASSERT_TRUE(setup.ok) << setup.body;
  const Json started = starts().back();
  EXPECT_EQ(started["https"]["enabled"], false);
  EXPECT_EQ(started["share_names"], Json::parse(R"(["Music","Music-2","music-3"])"));
  const std::string yml = cv::test::read_file(config_file());
  EXPECT_EQ(cv::test::yaml_line_value(yml, "slots"), "1");
  EXPECT_EQ(cv::test::yaml_line_value(yml, "speed_limit"), "1");
  EXPECT_EQ(state_->config.lock()->soulseek.upload_slots, 0);
}

// Started without its share scan, which would hold the start past its deadline with a large
// share: the scan is asked for once the daemon answers.
TEST_F(SoulseekDaemon, ALargeShareNeverHoldsUpTheStart) {
  ::setenv("FAKE_SLSKD_SHARE_SCAN_MS", "60000", 1);
  state_->daemon_starts->readiness.deadline = 10s;
  Answer setup = run_async("slsk_setup");
  ::unsetenv("FAKE_SLSKD_SHARE_SCAN_MS");
  ASSERT_TRUE(setup.ok) << setup.body;
  std::vector<std::string> asked;
  const auto client = state_->sidecar.lock()->value().client;
  auto log = cv::http::get(client.base_url + "/control/requests");
  ASSERT_TRUE(log);
  for (const Json& r : Json::parse(log->body))
    if (r["method"] != "GET")
      asked.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
  EXPECT_EQ(asked, std::vector<std::string>{"PUT /api/v0/shares"});
}

// No start goes on without credentials. A daemon that ran is stopped, and the page learns it
// no longer runs (it would go on showing it connected); with none running nothing is sent.
TEST_F(SoulseekDaemon, MissingCredentialsStopTheDaemonAndSayOnlyThat) {
  ASSERT_TRUE(run_async("slsk_setup").ok);
  ASSERT_TRUE(running());
  status_events();
  statuses_.clear();
  for (const char* password : std::initializer_list<const char*>{"", nullptr}) {
    if (password)
      state_->config.lock()->soulseek.password = password;
    else
      state_->config.lock()->soulseek.password.reset();
    EXPECT_EQ(run_async("slsk_setup").error(), "enter your Soulseek credentials in Settings first");
    EXPECT_FALSE(running());
  }
  EXPECT_EQ(status_events(), std::vector<std::string>{std::string(slsk::kStoppedStatusJson)});
}

TEST_F(SoulseekDaemon, SecretsNeverReachTheEventsOrTheLog) {
  LogCapture log;
  ASSERT_TRUE(run_async("slsk_setup").ok);
  ASSERT_TRUE(run_async("slsk_status").ok);
  const std::string yml = cv::test::read_file(config_file());
  const auto key = cv::test::yaml_line_value(yml, "key");
  ASSERT_TRUE(key && key->size() == 64);
  for (const auto& e : status_events()) {
    EXPECT_EQ(e.find(*key), std::string::npos);
    EXPECT_EQ(e.find("pa55word"), std::string::npos);
  }
  EXPECT_EQ(log.count("pa55word"), 0u);
  EXPECT_EQ(log.count(*key), 0u);
}

// Once the restarts are used up the daemon is given up on: stopped, and the page learns that
// Soulseek no longer runs (a record kept would show it as running, still connecting).
TEST_F(SoulseekDaemon, WatchdogRestartsThreeTimesInARowThenGivesUp) {
  LogCapture log;
  WatchdogClock clock;
  clock.install(*state_);
  set_scenario("keyed-health-fails");
  ASSERT_TRUE(run_async("slsk_setup").ok);
  const auto given_up = [&] { return log.count("slskd keeps failing; no more restarts"); };
  ASSERT_TRUE(clock.step_until([&] { return given_up() == 1; })) << starts().size();
  EXPECT_FALSE(running());
  const int last_pid = starts().back()["pid"].get<int>();
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(last_pid)); }));
  EXPECT_EQ(starts().size(), 4u);
  EXPECT_EQ(log.count("attempting slskd restart"), 3u);
  EXPECT_EQ(status_events().back(), R"({"connected":false,"logged_in":false,)"
                                    R"("message":"Soulseek stopped: slskd kept failing",)"
                                    R"("running":false})");
  EXPECT_EQ(run_async("slsk_list_conversations").error(),
            "Soulseek is not running — connect in Settings first");

  // A start by command gives a fresh allowance of three.
  ASSERT_TRUE(run_async("slsk_setup").ok);
  EXPECT_EQ(state_->sidecar.lock()->value().restart_generation, 0u);
  ASSERT_TRUE(clock.step_until([&] { return starts().size() >= 8; })) << starts().size();
  EXPECT_EQ(log.count("attempting slskd restart"), 6u);
  ASSERT_TRUE(clock.step_until([&] { return given_up() == 2; }));
  EXPECT_FALSE(running());
  EXPECT_EQ(starts().size(), 8u);
  // Every watchdog waited 1.5 s before each of its ticks.
  for (const auto delay : clock.delays()) EXPECT_EQ(delay, 1500ms);
}

TEST_F(SoulseekDaemon, ADaemonFloodingItsErrorStreamKeepsRunning) {
  WatchdogClock clock;
  clock.install(*state_);
  set_scenario("stderr-flood");
  ASSERT_TRUE(run_async("slsk_setup").ok);
  // The watchdog's fourth tick asks the daemon again, and only that one; it still answers.
  const auto started = status_events().size();
  for (int tick = 1; tick <= 3; ++tick) ASSERT_EQ(clock.step(), 1u) << tick;
  EXPECT_EQ(status_events().size(), started);
  ASSERT_EQ(clock.step(), 1u);
  ASSERT_EQ(status_events().size(), started + 1);
  auto latest = Json::parse(status_events().back());
  EXPECT_TRUE(latest["connected"].get<bool>());
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(SoulseekDaemon, SettingsSaveAndRestartOnlyARunningDaemon) {
  // No daemon: saved, answered null, nothing started or emitted.
  Answer limits =
      run_async("set_soulseek_limits", R"({"uploadSlots":0,"downloadSlots":0,)"
                                       R"("uploadSpeedLimitKbps":0,"downloadSpeedLimitKbps":0})");
  EXPECT_EQ(limits.body, "null");
  {
    auto config = state_->config.lock();
    EXPECT_EQ(config->soulseek.upload_slots, 0);
    EXPECT_EQ(config->soulseek.download_slots, 0);
    EXPECT_EQ(config->soulseek.upload_speed_limit_kbps, 1u);
    EXPECT_EQ(config->soulseek.download_speed_limit_kbps, 1u);
  }
  auto saved = cv::core::config::AppConfig::load(cv::core::config::config_path());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->soulseek.upload_speed_limit_kbps, 1u);
  EXPECT_TRUE(status_events().empty());
  EXPECT_TRUE(starts().empty());

  Answer bad =
      run_async("set_soulseek_limits", R"({"uploadSlots":70000,"downloadSlots":0,)"
                                       R"("uploadSpeedLimitKbps":5,"downloadSpeedLimitKbps":5})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(state_->config.lock()->soulseek.upload_speed_limit_kbps, 1u);

  // Running: what the daemon takes while it runs reaches it through slskd.yml, with the same
  // process, key and ports; only slots and folders start it again.
  ASSERT_TRUE(run_async("slsk_setup").ok);
  const std::string dirs =
      Json{{"downloadDir", (home_ / "dl").string()}, {"incompleteDir", (home_ / "part").string()}}
          .dump();
  const std::string music = (home_ / "Music").string();
  // One folder three ways: written once, not as two aliases of one path.
  const std::string folders =
      Json{{"folders", {music, music + "/", home_.path().string() + "//Music"}}}.dump();
  struct Case {
    const char* command;
    std::string args;
    bool restarts;
    std::string written;  // a line slskd.yml holds afterwards
  } cases[] = {
      {"set_soulseek_limits",
       R"({"uploadSlots":0,"downloadSlots":0,"uploadSpeedLimitKbps":300,)"
       R"("downloadSpeedLimitKbps":0})",
       false, "    speed_limit: 300\n"},
      {"slsk_set_share_folders", folders, false, "  - " + music + "\n"},
      {"set_privacy", R"({"sharingPaused":false,"keepChatHistory":false})", false, ""},
      {"slsk_set_credentials", R"({"username":"bob","password":"x"})", false, "  username: bob\n"},
      {"set_privacy", R"({"sharingPaused":true,"keepChatHistory":true})", false,
       "  - " + (data_dir() / "shared").string() + "\n"},
      {"set_soulseek_limits",
       R"({"uploadSlots":3,"downloadSlots":0,"uploadSpeedLimitKbps":300,)"
       R"("downloadSpeedLimitKbps":0})",
       true, "    slots: 3\n"},
      {"set_download_dirs", dirs, false, "  downloads: " + (home_ / "dl").string() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + std::string(" ") + c.args);
    const auto before = starts().size();
    const std::string key = state_->sidecar.lock()->value().client.api_key;
    Answer changed = run_async(c.command, c.args);
    EXPECT_EQ(changed.body, "null");
    EXPECT_EQ(starts().size(), before + (c.restarts ? 1 : 0));
    ASSERT_TRUE(running());
    EXPECT_EQ(state_->sidecar.lock()->value().client.api_key == key, !c.restarts);
    const std::string yml = cv::test::read_file(config_file());
    EXPECT_NE(yml.find(c.written), std::string::npos) << yml;
    EXPECT_EQ(yml.find("[Music-2]"), std::string::npos) << yml;
    EXPECT_EQ(cv::test::yaml_line_value(yml, "key"),
              state_->sidecar.lock()->value().client.api_key);
  }
  const std::string yml = cv::test::read_file(config_file());
  EXPECT_EQ(cv::test::yaml_line_value(yml, "username"), "corvane");
  EXPECT_NE(yml.find("  username: bob\n"), std::string::npos);

  // Credentials emptied while running: saved, and the service stays stopped.
  EXPECT_EQ(run_async("slsk_set_credentials", R"({"username":"","password":""})").error(),
            "enter your Soulseek credentials in Settings first");
  EXPECT_FALSE(running());
  EXPECT_EQ(state_->config.lock()->soulseek.username, "");
}

// The running daemon takes each change from the file: the same process shares the new folders
// after the scan Corvane asks for once it has read them, logs in as the new user and applies
// the new limits.
TEST_F(SoulseekDaemon, ChangesTheDaemonTakesWhileRunningReachTheSameProcess) {
  ::setenv("FAKE_SLSKD_CONFIG_RELOAD_MS", "300", 1);
  Answer setup = run_async("slsk_setup");
  ::unsetenv("FAKE_SLSKD_CONFIG_RELOAD_MS");
  ASSERT_TRUE(setup.ok) << setup.body;
  const auto client = state_->sidecar.lock()->value().client;
  const auto fake = [&](const std::string& path) {
    auto reply = cv::http::get(client.base_url + path);
    return reply ? Json::parse(reply->body) : Json();
  };
  const auto app = [&] {
    auto reply = cv::slsk::slskd_get_json(client, "/api/v0/application");
    return reply ? Json::parse(reply->dump()) : Json();
  };
  ASSERT_TRUE(eventually([&] { return app()["shares"]["scanning"] == false; }));
  cv::http::Request forget;
  forget.method = "DELETE";
  forget.url = client.base_url + "/control/requests";
  ASSERT_TRUE(cv::http::send(forget));

  cv::test::write_file(home_ / "Music/a/01.flac", "a");
  cv::test::write_file(home_ / "Music/a/02.flac", "b");
  const std::string folders = Json{{"folders", {(home_ / "Music").string()}}}.dump();
  ASSERT_EQ(run_async("slsk_set_share_folders", folders).body, "null");
  ASSERT_EQ(run_async("slsk_set_credentials", R"({"username":"bob","password":"s3cret"})").body,
            "null");
  ASSERT_EQ(run_async("set_soulseek_limits", R"({"uploadSlots":1,"downloadSlots":2,)"
                                             R"("uploadSpeedLimitKbps":77,)"
                                             R"("downloadSpeedLimitKbps":88})")
                .body,
            "null");
  EXPECT_TRUE(eventually([&] {
    const Json shares = app()["shares"];
    return shares["files"] == 2 && shares["scanning"] == false && shares["scanPending"] == false;
  })) << app().dump();
  EXPECT_TRUE(eventually([&] {
    const Json config = fake("/control/config");
    return config["username"] == "bob" && config["logged_in"] == true &&
           config["upload_speed_limit"] == "77" && config["download_speed_limit"] == "88";
  })) << fake("/control/config").dump();
  EXPECT_EQ(fake("/control/config")["pending_restart"], Json::array());
  EXPECT_EQ(starts().size(), 1u);
  // Asked for only once the daemon had read the new shares, so no scan of the old ones.
  std::vector<std::string> asked;
  for (const Json& r : fake("/control/requests"))
    if (r["method"] == "PUT") asked.push_back(r["path"].get<std::string>());
  std::ranges::sort(asked);
  EXPECT_EQ(asked, (std::vector<std::string>{"/api/v0/server", "/api/v0/shares"}));
  // The page learns the new user name.
  EXPECT_EQ(Json::parse(status_events().back())["username"], "bob");
}

// The daemon reads "null" and "~" (any case) as no value and would never log in with them.
TEST_F(SoulseekDaemon, CredentialsTheDaemonReadsAsNoneAreRefused) {
  const std::string refused_password =
      "slskd reads a Soulseek password of \"null\" or \"~\" (in any letter case) as none and "
      "never logs in with it; choose another password";
  const std::string refused_name =
      "slskd reads a Soulseek user name of \"null\" or \"~\" (in any letter case) as none and "
      "never logs in with it; choose another user name";
  struct Case {
    const char* username;
    const char* password;
    const std::string& error;
  } cases[] = {{"alice", "null", refused_password},
               {"alice", "NULL", refused_password},
               {"alice", "~", refused_password},
               {"Null", "pa55word", refused_name}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.username) + " " + c.password);
    // When set: refused, nothing saved.
    Answer set = run_async("slsk_set_credentials",
                           Json{{"username", c.username}, {"password", c.password}}.dump());
    EXPECT_EQ(set.error(), c.error);
    EXPECT_EQ(state_->config.lock()->soulseek.password, "pa55word");
    // At connect (settings from an older file): refused before any daemon starts.
    {
      auto config = state_->config.lock();
      config->soulseek.username = c.username;
      config->soulseek.password = c.password;
    }
    EXPECT_EQ(run_async("slsk_setup").error(), c.error);
    EXPECT_FALSE(running());
    auto config = state_->config.lock();
    config->soulseek.username = "alice";
    config->soulseek.password = "pa55word";
  }
  EXPECT_TRUE(starts().empty());
}

// The stop overtakes the start while it waits for a daemon that never answers: the start
// ends then, kills its daemon, and sends nothing after the stop's status.
TEST_F(SoulseekDaemon, AStopDuringAStartThatNeverBecomesHealthyEndsItQuietly) {
  set_scenario("hang");
  state_->daemon_starts->readiness.deadline = 120s;
  auto setup = start_async("slsk_setup");
  ASSERT_TRUE(eventually([&] { return starts().size() == 1; }));
  const int pid = starts()[0]["pid"].get<int>();
  EXPECT_EQ(run_async("slsk_stop").body, "null");
  const Answer started = setup.get();
  EXPECT_EQ(started.error(), "the Soulseek start was stopped");
  EXPECT_EQ(
      status_events(),
      (std::vector<std::string>{
          R"({"connected":false,"logged_in":false,"message":"fetching slskd","running":false})",
          R"({"connected":false,"logged_in":false,"running":false})"}));
  EXPECT_FALSE(running());
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

TEST_F(SoulseekDaemon, StaleDaemonsOfThisInstallationAreEnded) {
  ASSERT_TRUE(run_async("slsk_setup").ok);
  // Left behind as if an earlier run had crashed: the record forgets it, the process stays.
  auto orphan = std::exchange(*state_->sidecar.lock(), std::nullopt);
  ASSERT_TRUE(orphan);
  const int pid = orphan->process.child.pid();
  ASSERT_TRUE(run_async("slsk_setup").ok);
  EXPECT_TRUE(eventually([&] {
    auto status = orphan->process.child.try_wait();
    return status && status->has_value();
  }));
  EXPECT_TRUE(running());
  EXPECT_NE(state_->sidecar.lock()->value().process.child.pid(), pid);
}

}  // namespace
}  // namespace corvane
