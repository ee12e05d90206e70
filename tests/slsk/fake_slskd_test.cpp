// The fake daemon program that every Soulseek test runs: its start and refusals, its settings
// and what it keeps in its app folder (its REST behaviour is in fake_slskd_*_test.cpp, each
// group a file). A fault here would
// make other tests pass or fail for the wrong reason, so it is held to the real program's
// behaviour, including where that behaviour is unfriendly.

#include <gtest/gtest.h>

#include "fake_slskd_fixture.hpp"

namespace cv::slsk {
namespace {

using namespace fake_test;

TEST(FakeSlskd, EarlyExitsGiveTheirStatusAndSayWhyOnStandardOutput) {
  struct Case {
    const char* label;
    std::string scenario;
    std::optional<std::string> scenario_file;
    std::vector<std::string> extra_args;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {"exit0", "exit0", std::nullopt, {}, 0, ""},
      {"exit1", "exit1", std::nullopt, {}, 1, "fatal: simulated failure\n"},
      // The real program ends with status 0 on a bad command line.
      {"unknown argument", "ok", std::nullopt, {"--bogus"}, 0, "--bogus"},
      {"unknown scenario", "sideways", std::nullopt, {}, 2, "sideways"},
      // The file wins over the variable, so a test can switch between restarts.
      {"scenario file", "ok", "exit1\n", {}, 1, "fatal: simulated failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cv::test::TempDir scratch;
    Env env;
    if (c.scenario_file) {
      cv::test::write_file(scratch / "scenario", *c.scenario_file);
      env.emplace_back("FAKE_SLSKD_SCENARIO_FILE", (scratch / "scenario").string());
    }
    FakeDaemon daemon(c.scenario, c.extra_args, env);
    auto out = daemon.run_to_exit();
    EXPECT_EQ(out.status, (cv::proc::ExitStatus{c.code, 0, false}));
    EXPECT_EQ(out.stderr_text, "");
    if (c.says.empty())
      EXPECT_EQ(out.stdout_text, "");
    else
      EXPECT_NE(out.stdout_text.find(c.says), std::string::npos) << out.stdout_text;
  }
}

// Every setting the real program refuses to start with: a reason on stdout, status 0, and
// it never serves. Spelling variants show the keys are matched as the program matches them.
TEST(FakeSlskd, RefusedSettingsExitZeroWithTheirReason) {
  struct Case {
    const char* label;
    std::string from;
    std::string to;
    std::string reason;
  };
  const Case cases[] = {
      {"no upload slots", "    slots: 2\n", "    slots: 0\n", "transfers.upload.slots"},
      {"no download speed", "speed_limit: 200", "speed_limit: 0", "transfers.download.speed_limit"},
      {"speed beyond 2147483647", "speed_limit: 100", "speed_limit: 2147483648",
       "transfers.upload.speed_limit"},
      {"key in another case", "    slots: 2\n", "    SLOTS: 0\n", "transfers.upload.slots"},
      {"listen port below 1024", "listen_port: 50300", "listen_port: 1023", "soulseek.listen_port"},
      {"listen port in camel case", "listen_port: 50300", "listenPort: 70000",
       "soulseek.listen_port"},
      {"listen port with dashes", "listen_port: 50300", "LISTEN-PORT: 80", "soulseek.listen_port"},
      {"relative downloads", "downloads: @DIR@/downloads", "downloads: downloads",
       "directories.downloads"},
      {"missing incomplete", "incomplete: @DIR@/incomplete", "incomplete: @DIR@/nowhere",
       "directories.incomplete"},
      {"one path under two aliases", "  - @SHARE_B@\n", "  - '[other]@SHARE_A@/'\n",
       "alias the same path"},
      {"relative share", "  - @SHARE_B@\n", "  - share b\n", "not an absolute path"},
      {"share with a traversal", "  - @SHARE_B@\n", "  - @DIR@/x/../share b\n", "only of dots"},
      {"share under a folder of three dots", "  - @SHARE_B@\n", "  - @DIR@/.../share b\n",
       "only of dots"},
      {"blank alias", "  - @SHARE_B@\n", "  - '[ ]@SHARE_B@'\n", "blank alias"},
      {"alias holding a separator", "  - @SHARE_B@\n", "  - '[a/b]@SHARE_B@'\n", "separator"},
      {"alias holding a backslash", "  - @SHARE_B@\n", "  - '[a\\b]@SHARE_B@'\n", "separator"},
      {"alias equal to a name", "  - @SHARE_B@\n", "  - '[share a]@DIR@/share b'\n", "same name"},
      {"name after a backslash", "  - @SHARE_B@\n", "  - '@DIR@/x\\share a'\n", "same name"},
      {"short api key", "key: @KEY@", "key: 0123456789abcde",
       "web.authentication.api_keys.corvane.key"},
      {"unknown role", "role: ReadWrite", "role: Owner", "role"},
      {"retired top-level key", "soulseek:\n", "groups:\n  default: {}\nsoulseek:\n", "groups"},
      {"quoted null web port", "port: @PORT@\n", "port: 'null'\n", "web.port is missing"},
      {"https flag not a boolean", "disabled: true", "disabled: yes", "web.https.disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDaemon daemon;
    daemon.edit_config(c.from, c.to);
    auto out = daemon.run_to_exit();
    EXPECT_EQ(out.status, (cv::proc::ExitStatus{0, 0, false}));
    EXPECT_NE(out.stdout_text.find(c.reason), std::string::npos) << out.stdout_text;
    EXPECT_EQ(out.stdout_text.find("listening"), std::string::npos) << out.stdout_text;
    EXPECT_TRUE(daemon.start_record().contains("config_error"));
  }
}

// The daemon's time text for `minutes` minutes before now.
std::string minutes_ago(int minutes) {
  return cv::test::daemon_time(cv::test::wall_ms() - minutes * 60'000LL);
}

// Finished transfers stay listed for ever unless a retention is set for their kind of end:
// then they go once that many minutes have passed since they ended, the file's value of the
// moment counting. A value under five minutes is refused at the start.
TEST(FakeSlskd, FinishedTransfersStayListedOnlyAsLongAsTheRetentionSays) {
  const std::string kept =
      "    speed_limit: 200\nretention:\n  transfers:\n    upload:\n      succeeded: 5\n"
      "      cancelled: 60\n";
  {
    FakeDaemon refused;
    refused.edit_config("    speed_limit: 200\n",
                        std::string(kept).replace(kept.find("succeeded: 5"), 12, "succeeded: 4"));
    auto out = refused.run_to_exit();
    EXPECT_EQ(out.status, (cv::proc::ExitStatus{0, 0, false}));
    EXPECT_NE(out.stdout_text.find("retention.transfers.upload.succeeded must be at least 5"),
              std::string::npos)
        << out.stdout_text;
    EXPECT_EQ(out.stdout_text.find("listening"), std::string::npos) << out.stdout_text;
  }

  FakeDaemon daemon;
  daemon.edit_config("    speed_limit: 200\n", kept);
  daemon.start();
  ASSERT_TRUE(daemon.wait_serving());
  auto record = [](int n, const char* state, std::optional<int> ended_minutes_ago) {
    json t = {{"id", "00000000-0000-4000-8000-00000000000" + std::to_string(n)},
              {"username", "peer"},
              {"filename", "M\\" + std::to_string(n) + ".flac"},
              {"size", 10},
              {"state", state}};
    if (ended_minutes_ago) t["endedAt"] = minutes_ago(*ended_minutes_ago);
    return t;
  };
  const json files = json::array(
      {record(1, "Completed, Succeeded", 10), record(2, "Completed, Succeeded", 1),
       record(3, "Completed, Cancelled", 10), record(4, "Completed, Errored", 60 * 24 * 365),
       record(5, "InProgress", std::nullopt)});
  const std::string list = json::array({{{"username", "peer"}, {"files", files}}}).dump();
  ASSERT_EQ(daemon.control("/control/uploads", list), 204);
  ASSERT_EQ(daemon.control("/control/downloads", list), 204);
  auto listed = [&](const std::string& side) {
    std::vector<char> names;
    const json groups = daemon.get("/api/v0/transfers/" + side);
    for (const json& t : groups[0]["files"]) names.push_back(t["filename"].get<std::string>()[2]);
    return names;
  };
  EXPECT_EQ(listed("uploads"), (std::vector<char>{'2', '3', '4', '5'}));
  // No retention for downloads: every one stays.
  EXPECT_EQ(listed("downloads"), (std::vector<char>{'1', '2', '3', '4', '5'}));

  daemon.edit_config("      cancelled: 60\n", "      cancelled: 5\n");
  EXPECT_TRUE(eventually([&] { return listed("uploads") == std::vector<char>{'2', '4', '5'}; }));
}

TEST(FakeSlskd, SettingsTheProgramAcceptsStartIt) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<std::string> share_names;
  };
  const Case cases[] = {
      // "~", "null" and the empty text are "not set", quoted or not.
      {"unset limits",
       {{"    slots: 2\n", "    slots: '~'\n"}, {"speed_limit: 200", "speed_limit: \"\""}},
       {"share a", "share b"}},
      // Names are compared with their letter case.
      {"share names equal but for case",
       {{"  - @SHARE_B@\n", "  - @DIR@/elsewhere/Share A\n"}},
       {"share a", "Share A"}},
      {"one folder listed again",
       {{"  - @SHARE_B@\n", "  - @SHARE_A@/\n  - @SHARE_A@\n"}},
       {"share a"}},
      {"alias resolving a clash",
       {{"  - @SHARE_B@\n", "  - '[music]@DIR@/elsewhere/share a'\n"}},
       {"share a", "music"}},
      {"unknown keys",
       {{"soulseek:\n", "retention:\n  files: 3\nmadeUp: 1\nsoulseek:\n"}},
       {"share a", "share b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDaemon daemon;
    for (const auto& [from, to] : c.edits) daemon.edit_config(from, to);
    daemon.start();
    ASSERT_TRUE(daemon.wait_serving());
    EXPECT_EQ(daemon.start_record()["share_names"], json(c.share_names));
    EXPECT_TRUE(daemon.terminate().success());
  }
}

// A leaked SLSKD_* variable is layered under the file: lists by position, scalars the file's.
TEST(FakeSlskd, EnvironmentSettingsLieUnderTheFile) {
  struct Case {
    const char* label;
    bool file_names_user;
    std::string username;
  };
  for (const Case& c : {Case{"file names the user", true, "listener"},
                        Case{"only the variable names one", false, "from-env"}}) {
    SCOPED_TRACE(c.label);
    FakeDaemon daemon("ok", {},
                      {{"SLSKD_SHARED_DIR", "/env/x;/env/y"},
                       {"SLSKD_SLSK_USERNAME", "from-env"},
                       {"SLSKD_UNRELATED", "1"}});
    daemon.edit_config("  - @SHARE_B@\n", "");
    if (!c.file_names_user) daemon.edit_config("  username: listener\n", "");
    daemon.start();
    ASSERT_TRUE(daemon.wait_logged_in());
    const json start = daemon.start_record();
    EXPECT_EQ(start["config"]["shares"], json({daemon.shares()[0], "/env/y"}));
    EXPECT_EQ(start["share_names"], json({"share a", "y"}));
    EXPECT_EQ(start["env_slskd"],
              json({"SLSKD_SHARED_DIR", "SLSKD_SLSK_USERNAME", "SLSKD_UNRELATED"}));
    EXPECT_EQ(daemon.get("/api/v0/application")["user"]["username"], c.username);
    EXPECT_TRUE(daemon.terminate().success());
  }
}

TEST(FakeSlskd, HttpsListensOnEveryInterfaceUnlessDisabledAndNeedsItsPort) {
  HeldPort https_port;
  const int port = https_port.port();
  https_port.release();
  FakeDaemon daemon;
  daemon.edit_config("    disabled: true\n", "    port: " + std::to_string(port) + "\n");
  daemon.start();
  ASSERT_TRUE(daemon.wait_serving());
  EXPECT_EQ(daemon.start_record()["https"], json({{"enabled", true}, {"port", port}}));
  EXPECT_TRUE(accepts_connections(port));

  // A second daemon (its own folders and web port) finds the HTTPS port taken.
  FakeDaemon second;
  second.edit_config("    disabled: true\n", "    port: " + std::to_string(port) + "\n");
  auto out = second.run_to_exit();
  EXPECT_EQ(out.status, (cv::proc::ExitStatus{0, 0, false}));
  EXPECT_NE(out.stdout_text.find("HTTPS"), std::string::npos) << out.stdout_text;
  EXPECT_EQ(second.log_lines().back()["reason"], "https bind");
  EXPECT_TRUE(daemon.terminate().success());

  // --no-https does what the setting does.
  second.set_args({"--no-https"});
  second.start();
  ASSERT_TRUE(second.wait_serving());
  EXPECT_EQ(second.start_record()["https"]["enabled"], false);
  EXPECT_FALSE(accepts_connections(port));
  EXPECT_TRUE(second.terminate().success());
}

TEST(FakeSlskd, ATakenWebPortOrAHeldLockEndsTheStartWithStatusZero) {
  FakeDaemon daemon;
  daemon.start();
  ASSERT_TRUE(daemon.wait_serving());
  // The same app folder: the lock is taken before any port.
  auto again = cv::proc::run(daemon.argv(), "", daemon.options());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, (cv::proc::ExitStatus{0, 0, false}));
  EXPECT_NE(again->stdout_text.find("another instance is running"), std::string::npos)
      << again->stdout_text;
  EXPECT_TRUE(daemon.terminate().success());

  HeldPort taken(true);
  FakeDaemon blocked;
  blocked.edit_config("port: @PORT@\n", "port: " + std::to_string(taken.port()) + "\n");
  auto out = blocked.run_to_exit();
  EXPECT_EQ(out.status, (cv::proc::ExitStatus{0, 0, false}));
  EXPECT_NE(out.stdout_text.find("cannot bind"), std::string::npos) << out.stdout_text;
}

TEST(FakeSlskd, SharesAreScannedBeforeServingWhenTheLastScanDoesNotFit) {
  const fs::path record_file = "shares.json";
  auto scan_notes = [](const FakeDaemon& d) { return d.log_lines("share-scan").size(); };
  FakeDaemon daemon("ok", {}, {{"FAKE_SLSKD_SHARE_SCAN_MS", "600000"}});
  daemon.start();
  // Mid-scan: the record says so and nothing answers yet.
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::exists(daemon.app_dir() / record_file, ec) &&
           json::parse(cv::test::read_file(daemon.app_dir() / record_file))["state"] == "scanning";
  }));
  EXPECT_FALSE(daemon.client().Get("/control/info"));
  ASSERT_TRUE(daemon.child().kill(SIGKILL));
  ASSERT_TRUE(daemon.child().wait());

  // The interrupted scan is done again, before the web server listens.
  daemon.set_env("FAKE_SLSKD_SHARE_SCAN_MS", "0");
  daemon.start();
  ASSERT_TRUE(daemon.wait_serving());
  EXPECT_EQ(scan_notes(daemon), 3u);  // started (killed), started, finished
  EXPECT_EQ(daemon.log_lines().back()["kind"], "listening");
  json shares = daemon.get("/api/v0/application")["shares"];
  EXPECT_EQ(shares["scanning"], false);
  EXPECT_EQ(shares["directories"], 3);  // both shares and Album
  EXPECT_EQ(shares["files"], 2);

  // A finished scan of the same list: no scan, and its cache is restored. Peers name a file
  // by its share's name and the path below it.
  const auto shared = [&](const std::string& filename) {
    auto res = daemon.client().Post("/control/shares/request", json{{"filename", filename}}.dump(),
                                    "application/json");
    return res ? json::parse(res->body) : json();
  };
  const std::string album_file = "share a\\Album\\01.flac";
  EXPECT_EQ(shared(album_file), json({{"shared", true}}));
  daemon.restart();
  EXPECT_EQ(scan_notes(daemon), 3u);
  EXPECT_EQ(shared(album_file), json({{"shared", true}}));
  EXPECT_EQ(shared("share b\\02.flac"), json({{"shared", true}}));
  EXPECT_EQ(shared("share b\\03.flac"), json({{"shared", false}, {"reason", "File not shared."}}));

  // --no-share-scan neither scans another list nor restores anything: every file is refused
  // until a scan (PUT) has passed it.
  daemon.terminate();
  daemon.edit_config("  - @SHARE_B@\n", "");
  daemon.set_args({"--no-share-scan"});
  daemon.set_env("FAKE_SLSKD_SHARE_SCAN_MS", "held");
  daemon.start();
  ASSERT_TRUE(daemon.wait_serving());
  EXPECT_EQ(scan_notes(daemon), 3u);
  EXPECT_EQ(shared(album_file)["reason"], "File not shared.");
  EXPECT_EQ(daemon.call("PUT", "/api/v0/shares").status, 200);
  EXPECT_EQ(daemon.get("/api/v0/application")["shares"]["scanning"], true);
  EXPECT_EQ(shared(album_file)["shared"], false);
  ASSERT_EQ(daemon.control("/control/shares/finish", ""), 204);
  EXPECT_TRUE(eventually([&] { return shared(album_file)["shared"] == true; }));
  EXPECT_EQ(shared("share b\\02.flac")["shared"], false);
  EXPECT_EQ(daemon.get("/api/v0/application")["shares"]["scanning"], false);
  EXPECT_EQ(daemon.control("/control/shares/finish", ""), 409);
  EXPECT_TRUE(daemon.terminate().success());
}

// The daemon serves before it has logged in: until then a search is refused with 409 and
// room and conversation commands with 500, and what happens at the login waits for it.
TEST(FakeSlskd, ServesBeforeItLogsInAndRefusesWhatNeedsTheServer) {
  FakeDaemon daemon("ok", {}, {{"FAKE_SLSKD_LOGIN_MS", "held"}});
  daemon.start();
  ASSERT_TRUE(daemon.wait_serving());
  auto c = daemon.client();
  EXPECT_EQ(c.Get("/health")->status, 200);
  ASSERT_EQ(c.Post("/control/events", R"([{"from":"ann","message":"unread"}])", "application/json")
                ->status,
            200);
  daemon.restart_held();
  EXPECT_EQ(json::parse(c.Get("/control/login")->body), json::parse(R"({"loggedIn":false})"));
  json server = daemon.get("/api/v0/server");
  EXPECT_EQ(server["state"], "Connected, LoggingIn");
  EXPECT_EQ(server["isLoggedIn"], false);
  // The unread line comes again only at the login.
  EXPECT_EQ(daemon.get("/api/v0/events").size(), 1u);

  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int before;  // status until the login
    int after;
  } cases[] = {
      {"POST", "/api/v0/searches", R"({"id":"s-1","searchText":"x"})", 409, 200},
      {"POST", "/api/v0/rooms/joined", R"("jazz")", 500, 201},
      {"POST", "/api/v0/rooms/joined/jazz/messages", R"("hi")", 500, 201},
      {"DELETE", "/api/v0/rooms/joined/jazz", "", 500, 204},
      {"POST", "/api/v0/conversations/ann", R"("hi")", 500, 201},
      {"PUT", "/api/v0/conversations/ann/1", "", 500, 200},
      {"PUT", "/api/v0/conversations/ann", "", 500, 200},
  };
  for (const Case& k : cases) {
    auto reply = daemon.call(k.method, k.path, k.body);
    EXPECT_EQ(reply.status, k.before) << k.method << " " << k.path;
    if (reply.status == 500) {
      EXPECT_TRUE(json::parse(reply.body, nullptr, false).is_string());
    }
  }
  EXPECT_EQ(daemon.get("/api/v0/searches"), json::array());

  ASSERT_EQ(c.Post("/control/login", "", "text/plain")->status, 204);
  EXPECT_EQ(json::parse(c.Get("/control/login")->body), json::parse(R"({"loggedIn":true})"));
  EXPECT_EQ(daemon.get("/api/v0/server")["state"], "Connected, LoggedIn");
  json events = daemon.get("/api/v0/events");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(data_of(events[0])["message"]["wasReplayed"], true);
  for (const Case& k : cases)
    EXPECT_EQ(daemon.call(k.method, k.path, k.body).status, k.after) << k.method << " " << k.path;
  EXPECT_TRUE(daemon.terminate().success());
}

constexpr const char* kNotConnecting =
    "Not connecting to the Soulseek server; username and/or password invalid";

json config_view(FakeDaemon& daemon) {
  auto res = daemon.client().Get("/control/config");
  return res ? json::parse(res->body) : json();
}

// Edits slskd.yml of a running daemon and waits until it has read the file again.
class ConfigEdits {
 public:
  explicit ConfigEdits(FakeDaemon& daemon) : daemon_(daemon) {}
  void operator()(const std::string& from, const std::string& to) {
    daemon_.edit_config(from, to);
    ++reloads_;
    EXPECT_TRUE(eventually([&] { return config_view(daemon_)["reloads"] == reloads_; })) << to;
  }

 private:
  FakeDaemon& daemon_;
  int reloads_ = 0;
};

// The daemon's null words, in any case and quoted or not: it starts, but never logs in.
TEST(FakeSlskd, AnAccountOfNullWordsNeverLogsIn) {
  for (const char* password : {"NULL", "'Null'", "\"~\"", "''"}) {
    SCOPED_TRACE(password);
    FakeDaemon daemon;
    daemon.edit_config("password: '1234'", std::string("password: ") + password);
    daemon.start(cv::proc::Stdio::Pipe);
    ASSERT_TRUE(daemon.wait_serving());
    EXPECT_EQ(config_view(daemon)["logged_in"], false);
    daemon.terminate();
    auto out = daemon.child().read_all_stdout();
    ASSERT_TRUE(out);
    EXPECT_NE(out->find(kNotConnecting), std::string::npos) << *out;
  }
}

// slskd.yml changed while running: taken as the daemon takes it, each kind of setting its way.
TEST(FakeSlskd, AChangedFileIsTakenWhileRunningAsTheDaemonTakesIt) {
  FakeDaemon daemon("ok", {"--no-share-scan"},
                    {{"FAKE_SLSKD_CONFIG_RELOAD_MS", "20"}, {"FAKE_SLSKD_SHARE_SCAN_MS", "held"}});
  daemon.start(cv::proc::Stdio::Pipe);
  ASSERT_TRUE(daemon.wait_logged_in());
  ConfigEdits change(daemon);
  const auto app = [&] { return daemon.get("/api/v0/application"); };

  // Limits, the description, fewer upload slots and the download folder at once (the folder
  // still marked as waiting for a restart); more upload slots than at the start, download
  // slots and the web settings only at the next start.
  fs::create_directories(daemon.dir() / "elsewhere");
  change("speed_limit: 100\n  download:\n    slots: 3",
         "speed_limit: 555\n  download:\n    slots: 7");
  change("description: Corvane", "description: Other");
  change("downloads: @DIR@/downloads", "downloads: @DIR@/elsewhere");
  change("    slots: 2\n    speed_limit: 555", "    slots: 1\n    speed_limit: 555");
  json view = config_view(daemon);
  EXPECT_EQ(view["upload_speed_limit"], "555");
  EXPECT_EQ(view["description"], "Other");
  EXPECT_EQ(view["downloads"], (daemon.dir() / "elsewhere").string());
  EXPECT_EQ(view["upload_slots"], "1");
  EXPECT_EQ(view["pending_restart"], json({"transfers.download.slots", "directories.downloads"}));
  EXPECT_EQ(app()["pendingRestart"], true);
  change("    slots: 1\n    speed_limit: 555", "    slots: 3\n    speed_limit: 555");
  EXPECT_EQ(config_view(daemon)["upload_slots"], "1");
  EXPECT_EQ(config_view(daemon)["pending_restart"].back(), "transfers.upload.slots");

  // Shares: a scan covers the list it began with. A change during it is pending until it
  // ends, a scan asked for meanwhile is answered and dropped, and the end clears the pending
  // change, whose folders stay as they were until the next scan.
  const auto scans = [&] { return daemon.log_lines("share-scan").size(); };
  EXPECT_EQ(daemon.call("PUT", "/api/v0/shares").status, 200);
  EXPECT_EQ(app()["shares"]["scanning"], true);
  change("  - @SHARE_B@\n", "");
  EXPECT_EQ(app()["shares"]["scanPending"], true);
  const auto busy = daemon.call("PUT", "/api/v0/shares");
  EXPECT_EQ(busy.status, 200);
  EXPECT_EQ(busy.body, "");
  ASSERT_EQ(daemon.control("/control/shares/finish", ""), 204);
  EXPECT_TRUE(eventually([&] { return app()["shares"]["scanning"] == false; }));
  json shares = app()["shares"];
  EXPECT_EQ(shares["scanPending"], false);
  EXPECT_EQ(shares["files"], 2);
  EXPECT_EQ(scans(), 2u);  // started, finished: the second ask started nothing
  EXPECT_EQ(daemon.call("PUT", "/api/v0/shares").status, 200);
  ASSERT_EQ(daemon.control("/control/shares/finish", ""), 204);
  EXPECT_TRUE(eventually([&] { return app()["shares"]["files"] == 1; }));

  // A file it would not start with is not taken at all.
  change("speed_limit: 555", "speed_limit: 0");
  view = config_view(daemon);
  EXPECT_EQ(view["upload_speed_limit"], "555");
  EXPECT_NE(view["refused"].get<std::string>().find("transfers.upload.speed_limit"),
            std::string::npos);
  daemon.terminate();
  auto out = daemon.child().read_all_stdout();
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("configuration change not applied"), std::string::npos);
}

// A changed account reaches the server only at a reconnect asked for through the API (or a
// restart); a refused login, an API disconnect and a kick are never undone by the daemon
// itself, not even by another change of the file.
TEST(FakeSlskd, TheAccountChangesOnlyAtAReconnect) {
  FakeDaemon daemon("ok", {}, {{"FAKE_SLSKD_CONFIG_RELOAD_MS", "20"}});
  const fs::path accounts = daemon.dir() / "accounts.json";
  cv::test::write_file(accounts, R"({"other": "right"})");
  daemon.set_env("FAKE_SLSKD_SERVER_ACCOUNTS", accounts.string());
  daemon.start(cv::proc::Stdio::Pipe);
  ASSERT_TRUE(daemon.wait_logged_in());
  ConfigEdits change(daemon);
  const auto app = [&] { return daemon.get("/api/v0/application"); };
  const auto state = [&] { return daemon.get("/api/v0/server")["state"]; };
  EXPECT_EQ(app()["user"]["username"], "listener");
  EXPECT_EQ(app()["pendingReconnect"], false);

  // Still logged in under the old name, the reconnect pending; own lines say the old name.
  change("username: listener", "username: other");
  EXPECT_EQ(state(), "Connected, LoggedIn");
  EXPECT_EQ(app()["user"]["username"], "listener");
  EXPECT_EQ(app()["pendingReconnect"], true);
  ASSERT_EQ(daemon.call("POST", "/api/v0/rooms/joined", R"("jazz")").status, 201);
  ASSERT_EQ(daemon.call("POST", "/api/v0/rooms/joined/jazz/messages", R"("hi")").status, 201);
  EXPECT_EQ(json::parse(
                daemon.get("/api/v0/events")[0]["data"].get<std::string>())["message"]["username"],
            "listener");

  // The reconnect: a disconnect with its reason (a JSON string), then a connect with the
  // file's account, which the server refuses: disconnected for good.
  EXPECT_EQ(daemon.call("DELETE", "/api/v0/server").status, 400);
  EXPECT_EQ(daemon.call("DELETE", "/api/v0/server", R"("switching")").status, 204);
  EXPECT_EQ(state(), "Disconnected");
  EXPECT_EQ(app()["pendingReconnect"], false);
  const auto refused = daemon.call("PUT", "/api/v0/server");
  EXPECT_EQ(refused.status, 500);
  EXPECT_NE(refused.body.find("INVALIDPASS"), std::string::npos) << refused.body;
  EXPECT_EQ(daemon.log_lines("login-refused"),
            std::vector<json>({{{"kind", "login-refused"}, {"username", "other"}}}));
  change("password: '1234'", "password: right");
  EXPECT_EQ(state(), "Disconnected");
  EXPECT_EQ(app()["pendingReconnect"], false);
  EXPECT_EQ(app()["connectionWatchdog"]["isEnabled"], false);
  EXPECT_EQ(daemon.call("PUT", "/api/v0/server").status, 200);
  EXPECT_EQ(state(), "Connected, LoggedIn");
  EXPECT_EQ(app()["user"]["username"], "other");
  EXPECT_EQ(daemon.call("PUT", "/api/v0/server").status, 200);
  EXPECT_EQ(daemon.log_lines("login").back()["username"], "other");

  // A kick: disconnected, and a changed file does not bring it back either.
  ASSERT_EQ(daemon.control("/control/kick", ""), 204);
  EXPECT_EQ(state(), "Disconnected");
  EXPECT_EQ(daemon.call("POST", "/api/v0/rooms/joined/jazz/messages", R"("hi")").status, 500);
  change("description: Corvane", "description: Back");
  EXPECT_EQ(state(), "Disconnected");

  // An account the daemon reads as none is never tried.
  change("password: right", "password: NuLL");
  const auto none = daemon.call("PUT", "/api/v0/server");
  EXPECT_EQ(none.status, 500);
  EXPECT_NE(none.body.find(kNotConnecting), std::string::npos) << none.body;
  EXPECT_EQ(daemon.log_lines("login").size(), 2u);
  daemon.terminate();
}

}  // namespace
}  // namespace cv::slsk
