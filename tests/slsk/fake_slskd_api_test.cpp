// The fake daemon's API as a whole: the key that guards it, the record of every request,
// the health and scenarios a test asks for, and browsing.

#include <gtest/gtest.h>

#include "fake_slskd_fixture.hpp"

namespace cv::slsk {
namespace {

using namespace fake_test;

// Runs the fake daemon as a real process and talks to it over HTTP, through the API a client would
// use and through /control calls that change its replies or end it. The tests that start it
// themselves first wait for /health, wait_serving or the start record in its log, because a
// request sent too early finds no listener. What the daemon saw and did is then read from its
// replies, its request record, its log and its exit status.
TEST(FakeSlskd, GuardsTheApiWithTheKeyAndRecordsEveryRequest) {
  FakeDaemon daemon("ok");
  daemon.start();
  auto c = daemon.client();
  ASSERT_TRUE(eventually([&] {
    auto res = c.Get("/health");
    return res && res->status == 200;
  }));
  EXPECT_EQ(c.Get("/health")->body, "Healthy");

  auto bare = c.Get("/api/v0/server");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 401);
  EXPECT_EQ(bare->body, "Unauthorized");
  EXPECT_EQ(c.Get("/api/v0/server", {{"x-api-key", "wrong"}})->status, 401);

  // wait_logged_in must leave no entry in the request record: the list below has the call with the
  // wrong key and the next keyed one side by side.
  ASSERT_TRUE(daemon.wait_logged_in());
  auto server = c.Get("/api/v0/server", daemon.key());
  ASSERT_TRUE(server);
  ASSERT_EQ(server->status, 200);
  json record = json::parse(server->body);
  EXPECT_EQ(record["address"], "vps.slsknet.org:2271");
  EXPECT_TRUE(record["ipEndPoint"].is_string());
  EXPECT_EQ(record["state"], "Connected, LoggedIn");
  EXPECT_EQ(record["isConnected"], true);
  EXPECT_EQ(record["isLoggedIn"], true);
  EXPECT_EQ(c.Get("/api/v0/application/version", daemon.key())->body, R"("0.26.0")");

  // Control calls replace the replies as given, and need no key.
  ASSERT_EQ(c.Post("/control/server", R"({"state":"Disconnected"})", "application/json")->status,
            204);
  ASSERT_EQ(c.Post("/control/version", R"({"v":1})", "application/json")->status, 204);
  EXPECT_EQ(c.Get("/api/v0/server", daemon.key())->body, R"({"state":"Disconnected"})");
  EXPECT_EQ(c.Get("/api/v0/application/version", daemon.key())->body, R"({"v":1})");

  c.Post("/api/v0/searches?x=1", daemon.key(), R"({"id":"s1"})", "application/json");

  // In memory: every non-control request in order, raw target, all headers, body.
  json requests = daemon.recorded();
  ASSERT_TRUE(requests.is_array());
  std::vector<std::string> targets;
  for (const auto& r : requests) targets.push_back(r["target"]);
  // The first two are the refused calls: a 401 is recorded like any other reply. The /control
  // calls are absent.
  const std::vector<std::string> api = {"/api/v0/server",      "/api/v0/server",
                                        "/api/v0/server",      "/api/v0/application/version",
                                        "/api/v0/server",      "/api/v0/application/version",
                                        "/api/v0/searches?x=1"};
  // There are at least two polls, one from eventually and the one that read Healthy. The check
  // also keeps the subtraction below from going under zero, where size_t would wrap around.
  ASSERT_GE(targets.size(), api.size() + 2);
  const size_t polls = targets.size() - api.size();
  EXPECT_EQ(std::vector<std::string>(targets.begin() + polls, targets.end()), api);
  EXPECT_EQ(std::vector<std::string>(targets.begin(), targets.begin() + polls),
            std::vector<std::string>(polls, "/health"));
  const json& post = requests.back();
  EXPECT_EQ(post["method"], "POST");
  EXPECT_EQ(post["target"], "/api/v0/searches?x=1");
  EXPECT_EQ(post["path"], "/api/v0/searches");
  EXPECT_EQ(post["body"], R"({"id":"s1"})");
  EXPECT_EQ(post["headers"]["x-api-key"], kKey);
  EXPECT_EQ(post["headers"]["content-type"], "application/json");
  EXPECT_FALSE(post["headers"].contains("remote_addr"));
  EXPECT_FALSE(requests[0]["headers"].contains("x-api-key"));  // a /health poll

  // The process is ended before its log is read, so that the exit record is there.
  EXPECT_EQ(daemon.terminate(), (cv::proc::ExitStatus{0, 0, false}));

  // The log file has the same, after the start record, and ends with the exit.
  auto lines = daemon.log_lines();
  // At least three records come on top of the requests, the start and the exit among them.
  ASSERT_GE(lines.size(), requests.size() + 3);
  const json& start = lines.front();
  EXPECT_EQ(start["kind"], "start");
  EXPECT_EQ(start["argv"], json(daemon.argv()));
  // The file holds the API key, so only its owner may read or write it.
  EXPECT_EQ(start["config_mode"], "0600");
  EXPECT_EQ(start["env_slskd"], json::array());
  EXPECT_EQ(start["config"]["port"], daemon.port());
  EXPECT_EQ(start["config"]["api_key"], kKey);
  EXPECT_EQ(start["config"]["username"], "listener");
  EXPECT_EQ(start["config"]["shares"], json(daemon.shares()));
  EXPECT_EQ(start["config"]["downloads"], (daemon.dir() / "downloads").string());
  EXPECT_EQ(start["share_names"], json({"share a", "share b"}));
  EXPECT_EQ(start["https"]["enabled"], false);
  std::vector<json> logged;
  for (const auto& l : lines)
    if (l["kind"] == "request") logged.push_back(l);
  EXPECT_EQ(json(logged), requests);
  EXPECT_EQ(lines.back()["kind"], "exit");
  EXPECT_EQ(lines.back()["reason"], "SIGTERM");
}

TEST(FakeSlskd, HealthFollowsTheScenario) {
  struct Case {
    std::string scenario;
    std::vector<bool> with_key;  // one /health request each
    std::vector<int> statuses;
  };
  // FAKE_SLSKD_SLOW_HEALTH is 2 below, so slow-health answers two requests with 503 and serves
  // from the third on.
  const Case cases[] = {
      {"unhealthy", {false, true, false}, {503, 503, 503}},
      {"slow-health", {false, false, true, false}, {503, 503, 200, 200}},
      {"keyed-health-fails", {false, true, false, true}, {200, 503, 200, 503}},
      {"ok", {false, true}, {200, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    FakeDaemon daemon(c.scenario, {}, {{"FAKE_SLSKD_SLOW_HEALTH", "2"}});
    daemon.start();
    // This wait must not use up a /health request: slow-health would count it, and the expected
    // 503, 503, 200, 200 would shift.
    ASSERT_TRUE(daemon.wait_serving());
    std::vector<int> statuses;
    for (bool keyed : c.with_key) {
      auto res =
          keyed ? daemon.client().Get("/health", daemon.key()) : daemon.client().Get("/health");
      // -1 stands for no reply, so a lost connection shows as a mismatch in the list and is not
      // dereferenced.
      statuses.push_back(res ? res->status : -1);
    }
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_TRUE(daemon.terminate().success());
  }
}

// A parent that never drains the stream stalls the daemon; drained, it serves.
TEST(FakeSlskd, FloodsStillServeOnceDrained) {
  for (auto [scenario, stream] : {std::pair{"stderr-flood", cv::proc::Stream::Err},
                                  std::pair{"output-flood", cv::proc::Stream::Out}}) {
    SCOPED_TRACE(scenario);
    FakeDaemon daemon(scenario);
    // Only the flooded stream is piped, so one reader is enough.
    daemon.start(
        stream == cv::proc::Stream::Out ? cv::proc::Stdio::Pipe : cv::proc::Stdio::Null,
        stream == cv::proc::Stream::Err ? cv::proc::Stdio::Pipe : cv::proc::Stdio::Inherit);
    std::string text;
    // Has to run before wait_serving, as the daemon stalls while nobody reads its output. The
    // init-capture copies the structured binding, and text belongs to this thread until the join.
    std::thread drain([&, s = stream] { text = daemon.child().read_all(s).value_or(""); });
    EXPECT_TRUE(daemon.wait_serving());
    auto health = daemon.client().Get("/health");
    EXPECT_TRUE(health && health->status == 200);
    EXPECT_TRUE(daemon.terminate().success());
    // The daemon's exit closes the pipe, which ends read_all; joining before terminate would wait
    // for a stream that stays open.
    drain.join();
    // 64 KiB is the default capacity of a Linux pipe; more than that shows that the flood would
    // have blocked unread.
    EXPECT_GT(text.size(), 64u * 1024);
  }
}

TEST(FakeSlskd, HangNeverBindsAndRunsUntilKilled) {
  FakeDaemon daemon("hang");
  daemon.start();
  // The start record is written just before it hangs.
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::exists(daemon.log_path(), ec) && !daemon.log_lines("start").empty();
  }));
  EXPECT_FALSE(daemon.client().Get("/health"));
  // The result has two layers: whether the call worked, then whether the child has ended.
  auto running = daemon.child().try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(daemon.child().kill(SIGKILL));
  auto status = daemon.child().wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST_F(FakeSlskdApi, BrowsesOverridesAndExitsOnRequest) {
  EXPECT_EQ(call("GET", "/api/v0/users/someone/browse").status, 404);
  const std::string listing =
      R"({"directories":[{"name":"Music\\A","fileCount":1,"files":[{"filename":"01.flac"}]}],)"
      R"("lockedDirectories":[]})";
  ASSERT_EQ(control("/control/browse/someone", listing), 204);
  EXPECT_EQ(call("GET", "/api/v0/users/someone/browse").body, listing);

  // A fault for the next request only.
  ASSERT_EQ(
      control("/control/override",
              R"({"method":"GET","path":"/api/v0/server","status":500,"body":"boom","times":1})"),
      204);
  // times is 1, so the first request gets the fault and the second the normal reply again.
  auto failed = call("GET", "/api/v0/server");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "boom");
  EXPECT_EQ(call("GET", "/api/v0/server").status, 200);

  // The reply is sent before the process exits, so the test can check both the 200 and the exit
  // code 3.
  auto bye = daemon_.client().Post("/control/exit/3", "", "text/plain");
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->status, 200);
  auto status = daemon_.child().wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (cv::proc::ExitStatus{3, 0, false}));
}

}  // namespace
}  // namespace cv::slsk
