// The fake daemon program that every Soulseek test runs: its command line, scenarios,
// key check, request record and control calls. A fault here would make other tests pass
// or fail for the wrong reason, so it is checked against the real program's contract.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cv/base/process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace cv::slsk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kFake = CV_TEST_BIN_DIR "/fake-slskd";
const std::string kKey = "0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd";

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

using cv::test::eventually;

std::vector<json> json_lines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(json::parse(line));
  return lines;
}

// One installed fake daemon: its data folder with slskd.yml (written as the start writes
// it), its log file, and the running process.
class FakeDaemon {
 public:
  explicit FakeDaemon(std::string scenario, std::vector<std::string> extra_args = {},
                      std::vector<std::pair<std::string, std::string>> extra_env = {})
      : port_(free_port()),
        scenario_(std::move(scenario)),
        extra_args_(std::move(extra_args)),
        extra_env_(std::move(extra_env)) {
    cv::test::write_file(config_path(), config_text());
    ::chmod(config_path().c_str(), 0600);
  }

  std::string config_path() const { return (dir_ / "slskd.yml").string(); }
  std::string app_dir() const { return (dir_ / "app").string(); }
  std::string log_path() const { return (dir_ / "fake.log").string(); }
  const cv::test::TempDir& dir() const { return dir_; }
  int port() const { return port_; }

  std::vector<std::string> shares() const {
    return {(dir_ / "share a").string(), (dir_ / "share b").string()};
  }

  // slskd.yml as the start writes it, by hand.
  std::string config_text() const {
    std::string text = R"(web:
  port: PORT
  ip_address: 127.0.0.1
  url_base: /
  authentication:
    username: corvane
    password: 00112233445566778899aabbccddeeff
    api_keys:
      corvane:
        key: KEY
        role: ReadWrite
        cidr: 0.0.0.0/0,::/0
soulseek:
  username: listener
  password: '1234'
  listen_ip_address: 127.0.0.1
  listen_port: 50300
  description: Corvane
directories:
  downloads: DIR/downloads
  incomplete: DIR/incomplete
shares:
  directories:
  - SHARE_A
  - SHARE_B
transfers:
  upload:
    slots: 2
    speed_limit: 0
  download:
    slots: 3
    speed_limit: 0
)";
    auto put = [&](const std::string& name, const std::string& value) {
      text.replace(text.find(name), name.size(), value);
    };
    put("PORT", std::to_string(port_));
    put("KEY", kKey);
    put("DIR", dir_.path().string());
    put("DIR", dir_.path().string());
    put("SHARE_A", shares()[0]);
    put("SHARE_B", shares()[1]);
    return text;
  }

  std::vector<std::string> argv() const {
    std::vector<std::string> argv = {kFake,     "--config",           config_path(), "--app-dir",
                                     app_dir(), "--no-version-check", "--no-logo"};
    argv.insert(argv.end(), extra_args_.begin(), extra_args_.end());
    return argv;
  }

  void start(cv::proc::Stdio stderr_mode = cv::proc::Stdio::Inherit) {
    cv::proc::Options options;
    options.env = {{"FAKE_SLSKD_SCENARIO", scenario_}, {"FAKE_SLSKD_LOG", log_path()}};
    options.env.insert(options.env.end(), extra_env_.begin(), extra_env_.end());
    options.stdout_mode = cv::proc::Stdio::Null;
    options.stderr_mode = stderr_mode;
    auto child = cv::proc::spawn(argv(), options);
    ASSERT_TRUE(child) << child.error().chain();
    child_ = std::move(*child);
  }

  cv::proc::Child& child() { return child_; }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5s);
    c.set_read_timeout(30s);
    return c;
  }
  httplib::Headers key() const { return {{"x-api-key", kKey}}; }

  // Serving: a control call answers (it counts no /health and is not recorded).
  bool wait_serving() {
    return eventually([&] { return static_cast<bool>(client().Get("/control/info")); });
  }

  std::vector<json> log_lines() const { return json_lines(cv::test::read_file(log_path())); }

  json recorded() {
    auto res = client().Get("/control/requests");
    return res ? json::parse(res->body) : json();
  }

  cv::proc::ExitStatus terminate() {
    EXPECT_TRUE(child_.kill(SIGTERM));
    auto status = child_.wait();
    EXPECT_TRUE(status);
    return status ? *status : cv::proc::ExitStatus{};
  }

 private:
  cv::test::TempDir dir_;
  int port_;
  std::string scenario_;
  std::vector<std::string> extra_args_;
  std::vector<std::pair<std::string, std::string>> extra_env_;
  cv::proc::Child child_;
};

TEST(FakeSlskd, EarlyExitsGiveTheirStatusAndStderr) {
  struct Case {
    const char* label;
    std::string scenario;
    std::optional<std::string> scenario_file;
    std::vector<std::string> extra_args;
    int code;
    std::string stderr_has;
  };
  const Case cases[] = {
      {"exit0", "exit0", std::nullopt, {}, 0, ""},
      {"exit1", "exit1", std::nullopt, {}, 1, "fatal: simulated failure\n"},
      {"unknown argument", "ok", std::nullopt, {"--bogus"}, 2, "--bogus"},
      {"unknown scenario", "sideways", std::nullopt, {}, 2, "sideways"},
      // The file wins over the variable, so a test can switch between restarts.
      {"scenario file", "ok", "exit1\n", {}, 1, "fatal: simulated failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cv::test::TempDir scratch;
    std::vector<std::pair<std::string, std::string>> env;
    if (c.scenario_file) {
      cv::test::write_file(scratch / "scenario", *c.scenario_file);
      env.emplace_back("FAKE_SLSKD_SCENARIO_FILE", (scratch / "scenario").string());
    }
    FakeDaemon daemon(c.scenario, c.extra_args, env);
    daemon.start(cv::proc::Stdio::Pipe);
    auto err = daemon.child().read_all_stderr();
    auto status = daemon.child().wait();
    ASSERT_TRUE(err && status);
    EXPECT_EQ(status->code, c.code);
    EXPECT_TRUE(status->exited());
    if (c.stderr_has.empty()) {
      EXPECT_EQ(*err, "");
    } else {
      EXPECT_NE(err->find(c.stderr_has), std::string::npos) << *err;
    }
  }
}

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

  auto server = c.Get("/api/v0/server", daemon.key());
  ASSERT_TRUE(server);
  ASSERT_EQ(server->status, 200);
  json record = json::parse(server->body);
  EXPECT_EQ(record["address"], "vps.slsknet.org:2271");
  EXPECT_EQ(record["state"], "Connected, LoggedIn");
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
  const std::vector<std::string> api = {"/api/v0/server",      "/api/v0/server",
                                        "/api/v0/server",      "/api/v0/application/version",
                                        "/api/v0/server",      "/api/v0/application/version",
                                        "/api/v0/searches?x=1"};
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

  EXPECT_EQ(daemon.terminate(), (cv::proc::ExitStatus{0, 0, false}));

  // The log file has the same, after the start record, and ends with the exit.
  auto lines = daemon.log_lines();
  ASSERT_GE(lines.size(), requests.size() + 3);
  const json& start = lines.front();
  EXPECT_EQ(start["kind"], "start");
  EXPECT_EQ(start["argv"], json(daemon.argv()));
  EXPECT_EQ(start["config_mode"], "0600");
  EXPECT_EQ(start["config"]["port"], daemon.port());
  EXPECT_EQ(start["config"]["api_key"], kKey);
  EXPECT_EQ(start["config"]["username"], "listener");
  EXPECT_EQ(start["config"]["shares"], json(daemon.shares()));
  EXPECT_EQ(start["config"]["downloads"], (daemon.dir() / "downloads").string());
  EXPECT_EQ(lines[1]["kind"], "listening");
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
    ASSERT_TRUE(daemon.wait_serving());
    std::vector<int> statuses;
    for (bool keyed : c.with_key) {
      auto res =
          keyed ? daemon.client().Get("/health", daemon.key()) : daemon.client().Get("/health");
      statuses.push_back(res ? res->status : -1);
    }
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_TRUE(daemon.terminate().success());
  }
}

TEST(FakeSlskd, KeepsSearchesAndTransfersAndExitsOnRequest) {
  FakeDaemon daemon("ok");
  daemon.start();
  ASSERT_TRUE(daemon.wait_serving());
  auto c = daemon.client();
  auto key = daemon.key();

  auto made =
      c.Post("/api/v0/searches", key,
             R"({"id":"s-1","responseLimit":10,"searchText":"blue train"})", "application/json");
  ASSERT_TRUE(made);
  EXPECT_EQ(json::parse(made->body)["searchText"], "blue train");
  auto poll = [&] {
    auto res = c.Get("/api/v0/searches/s-1?includeResponses=true", key);
    return res && res->status == 200 ? json::parse(res->body) : json();
  };
  EXPECT_EQ(poll()["state"], "InProgress");
  EXPECT_EQ(poll()["responses"], json::array());
  const json responses = json::parse(
      R"([{"username":"peer","uploadSpeed":5,"hasFreeUploadSlot":true,"files":[{"filename":"a\\b.flac","size":9}]}])");
  c.Post("/control/search-responses/*", responses.dump(), "application/json");
  EXPECT_EQ(poll()["state"], "Completed");
  EXPECT_EQ(poll()["responses"], responses);
  c.Post("/control/search-state/s-1", "Completed, TimedOut", "text/plain");
  EXPECT_EQ(poll()["state"], "Completed, TimedOut");
  EXPECT_EQ(c.Delete("/api/v0/searches/s-1", key)->status, 204);
  EXPECT_EQ(c.Get("/api/v0/searches/s-1", key)->status, 404);

  // An enqueue for a user whose name holds a slash lands in the nested download list.
  auto enqueued =
      c.Post("/api/v0/transfers/downloads/AC%2FDC", key,
             R"([{"filename":"Music\\Album\\01.flac","size":1000}])", "application/json");
  ASSERT_TRUE(enqueued);
  EXPECT_EQ(enqueued->status, 201);
  json reply = json::parse(enqueued->body);
  ASSERT_EQ(reply["enqueued"].size(), 1u);
  EXPECT_EQ(reply["failed"], json::array());
  const std::string id = reply["enqueued"][0]["id"];
  json groups = json::parse(c.Get("/api/v0/transfers/downloads", key)->body);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["username"], "AC/DC");
  EXPECT_EQ(groups[0]["directories"][0]["directory"], "Music\\Album");
  const json& file = groups[0]["directories"][0]["files"][0];
  EXPECT_EQ(file["id"], id);
  EXPECT_EQ(file["filename"], "Music\\Album\\01.flac");
  EXPECT_EQ(file["size"], 1000);
  EXPECT_TRUE(file["state"].get<std::string>().starts_with("Queued"));
  EXPECT_EQ(c.Delete("/api/v0/transfers/downloads/AC%2FDC/" + id, key)->status, 204);
  EXPECT_EQ(c.Get("/api/v0/transfers/downloads", key)->body, "[]");
  EXPECT_EQ(c.Delete("/api/v0/transfers/downloads/AC%2FDC/" + id, key)->status, 404);

  // Injected lists are served byte for byte.
  const std::string uploads = R"([ {"username":"u", "files":[]} ])";
  c.Post("/control/uploads", uploads, "application/json");
  EXPECT_EQ(c.Get("/api/v0/transfers/uploads", key)->body, uploads);
  EXPECT_EQ(c.Get("/api/v0/users/someone/browse", key)->status, 404);
  c.Post("/control/browse/someone", R"({"directories":[]})", "application/json");
  EXPECT_EQ(c.Get("/api/v0/users/someone/browse", key)->body, R"({"directories":[]})");
  EXPECT_EQ(c.Get("/api/v0/conversations", key)->body, "[]");

  // A fault for the next request only.
  c.Post("/control/override",
         R"({"method":"GET","path":"/api/v0/server","status":500,"body":"boom","times":1})",
         "application/json");
  auto failed = c.Get("/api/v0/server", key);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body, "boom");
  EXPECT_EQ(c.Get("/api/v0/server", key)->status, 200);

  auto bye = c.Post("/control/exit/3", "", "text/plain");
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->status, 200);
  auto status = daemon.child().wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (cv::proc::ExitStatus{3, 0, false}));
}

TEST(FakeSlskd, StderrFloodStillServesOnceDrained) {
  FakeDaemon daemon("stderr-flood");
  daemon.start(cv::proc::Stdio::Pipe);
  std::string err;
  std::thread drain([&] { err = daemon.child().read_all_stderr().value_or(""); });
  EXPECT_TRUE(daemon.wait_serving());
  auto health = daemon.client().Get("/health");
  EXPECT_TRUE(health && health->status == 200);
  EXPECT_TRUE(daemon.terminate().success());
  drain.join();
  EXPECT_GT(err.size(), 64u * 1024);
}

TEST(FakeSlskd, HangNeverBindsAndRunsUntilKilled) {
  FakeDaemon daemon("hang");
  daemon.start();
  // The start record is written just before it hangs.
  ASSERT_TRUE(eventually([&] {
    auto lines = daemon.log_lines();
    return !lines.empty() && lines[0]["kind"] == "start";
  }));
  EXPECT_FALSE(daemon.client().Get("/health"));
  auto running = daemon.child().try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(daemon.child().kill(SIGKILL));
  auto status = daemon.child().wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
}

}  // namespace
}  // namespace cv::slsk
