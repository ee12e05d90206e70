// The fake daemon program that every Soulseek test runs: its start and refusals, what it keeps
// in its app folder, and the REST behaviour a test of the app relies on. A fault here would
// make other tests pass or fail for the wrong reason, so it is held to the real program's
// behaviour, including where that behaviour is unfriendly.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cv/base/process.hpp"
#include "support/daemon_time.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace cv::slsk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using cv::test::eventually;

const std::string kFake = CV_TEST_BIN_DIR "/fake-slskd";
const std::string kKey = "0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd";
using Env = std::vector<std::pair<std::string, std::string>>;

// A listening socket on a port the system picked; closing it frees the port again.
class HeldPort {
 public:
  explicit HeldPort(bool listen_too = false) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(listen_too ? INADDR_ANY : INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (listen_too) ::listen(fd_, 4);
  }
  ~HeldPort() { release(); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int port() const { return port_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

int free_port() {
  return HeldPort().port();
}

bool accepts_connections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::vector<json> json_lines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(json::parse(line));
  return lines;
}

// slskd.yml as the start writes it. @DIR@, @PORT@, @KEY@, @SHARE_A@ and @SHARE_B@ are filled when
// in when it is written, so a case can edit the text before that.
constexpr const char* kConfig = R"(web:
  port: @PORT@
  ip_address: 127.0.0.1
  url_base: /
  https:
    disabled: true
  authentication:
    username: corvane
    password: 00112233445566778899aabbccddeeff
    api_keys:
      corvane:
        key: @KEY@
        role: ReadWrite
        cidr: 0.0.0.0/0,::/0
soulseek:
  username: listener
  password: '1234'
  listen_ip_address: 127.0.0.1
  listen_port: 50300
  description: Corvane
directories:
  downloads: @DIR@/downloads
  incomplete: @DIR@/incomplete
shares:
  directories:
  - @SHARE_A@
  - @SHARE_B@
transfers:
  upload:
    slots: 2
    speed_limit: 100
  download:
    slots: 3
    speed_limit: 200
)";

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// One installed fake daemon: its folder with slskd.yml, the download, incomplete and share
// folders, the app folder and log file, and the running process. It can be started again
// on the same folders, as a restarted daemon is.
class FakeDaemon {
 public:
  explicit FakeDaemon(std::string scenario = "ok", std::vector<std::string> extra_args = {},
                      Env extra_env = {})
      : port_(free_port()),
        scenario_(std::move(scenario)),
        extra_args_(std::move(extra_args)),
        extra_env_(std::move(extra_env)) {
    for (const char* folder : {"downloads", "incomplete"}) fs::create_directories(dir_ / folder);
    cv::test::write_file(dir_ / "share a/Album/01.flac", "a");
    cv::test::write_file(dir_ / "share b/02.flac", "b");
    write_config();
  }

  // Edits the template (placeholders still in it) and writes the file again.
  void edit_config(const std::string& from, const std::string& to) {
    ASSERT_NE(template_.find(from), std::string::npos) << from;
    replace_all(template_, from, to);
    write_config();
  }
  void set_env(const std::string& name, const std::string& value) {
    std::erase_if(extra_env_, [&](const auto& entry) { return entry.first == name; });
    extra_env_.emplace_back(name, value);
  }
  void set_args(std::vector<std::string> args) { extra_args_ = std::move(args); }

  std::string config_path() const { return (dir_ / "slskd.yml").string(); }
  fs::path app_dir() const { return dir_ / "app"; }
  std::string log_path() const { return (dir_ / "fake.log").string(); }
  const cv::test::TempDir& dir() const { return dir_; }
  int port() const { return port_; }
  std::vector<std::string> shares() const {
    return {(dir_ / "share a").string(), (dir_ / "share b").string()};
  }

  std::vector<std::string> argv() const {
    std::vector<std::string> argv = {kFake,       "--config",         config_path(),
                                     "--app-dir", app_dir().string(), "--no-version-check",
                                     "--no-logo"};
    argv.insert(argv.end(), extra_args_.begin(), extra_args_.end());
    return argv;
  }

  cv::proc::Options options() const {
    cv::proc::Options options;
    // Variables of the test's own environment must not reach the daemon's settings.
    options.env_remove_prefixes = {"SLSKD_", "FAKE_SLSKD_"};
    options.env = {{"FAKE_SLSKD_SCENARIO", scenario_}, {"FAKE_SLSKD_LOG", log_path()}};
    options.env.insert(options.env.end(), extra_env_.begin(), extra_env_.end());
    options.stdout_mode = cv::proc::Stdio::Null;
    return options;
  }

  void start(cv::proc::Stdio stdout_mode = cv::proc::Stdio::Null,
             cv::proc::Stdio stderr_mode = cv::proc::Stdio::Inherit) {
    cv::proc::Options o = options();
    o.stdout_mode = stdout_mode;
    o.stderr_mode = stderr_mode;
    auto child = cv::proc::spawn(argv(), o);
    ASSERT_TRUE(child) << child.error().chain();
    child_ = std::move(*child);
  }

  // A start that is expected to end by itself: its status and both streams.
  cv::proc::Output run_to_exit() const {
    auto out = cv::proc::run(argv(), "", options());
    EXPECT_TRUE(out) << out.error().chain();
    return out ? *out : cv::proc::Output{};
  }

  cv::proc::Child& child() { return child_; }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5s);
    c.set_read_timeout(30s);
    return c;
  }
  httplib::Headers key() const { return {{"x-api-key", kKey}}; }

  // An API call with the key; the result's status and body.
  struct Reply {
    int status = -1;
    std::string body;
    httplib::Headers headers;
    json value() const { return json::parse(body); }
  };
  Reply call(const std::string& method, const std::string& path, const std::string& body = "") {
    auto c = client();
    httplib::Result res = method == "GET"    ? c.Get(path, key())
                          : method == "POST" ? c.Post(path, key(), body, "application/json")
                          : method == "PUT"  ? c.Put(path, key(), body, "application/json")
                          : body.empty()     ? c.Delete(path, key())
                                             : c.Delete(path, key(), body, "application/json");
    if (!res) return {};
    return {res->status, res->body, res->headers};
  }
  json get(const std::string& path) {
    Reply reply = call("GET", path);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    return reply.status == 200 ? reply.value() : json();
  }
  int control(const std::string& path, const std::string& body) {
    auto res = client().Post(path, body, "application/json");
    return res ? res->status : -1;
  }

  // Serving: a control call answers (it counts no /health and is not recorded).
  bool wait_serving() {
    return eventually([&] { return static_cast<bool>(client().Get("/control/info")); });
  }
  // Logged in to the server, a moment after serving.
  bool wait_logged_in() {
    return eventually([&] {
      auto res = client().Get("/control/login");
      return res && json::parse(res->body, nullptr, false).value("loggedIn", false);
    });
  }

  std::vector<json> log_lines() const { return json_lines(cv::test::read_file(log_path())); }
  std::vector<json> log_lines(const std::string& kind) const {
    std::vector<json> out;
    for (const json& line : log_lines())
      if (line["kind"] == kind) out.push_back(line);
    return out;
  }
  json start_record() const { return log_lines("start").back(); }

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
  void restart() {
    terminate();
    start();
    ASSERT_TRUE(wait_serving());
    ASSERT_TRUE(wait_logged_in());
  }
  // A restart that does not wait for the login (for a daemon whose login is held).
  void restart_held() {
    terminate();
    start();
    ASSERT_TRUE(wait_serving());
  }

 private:
  void write_config() {
    std::string text = template_;
    replace_all(text, "@PORT@", std::to_string(port_));
    replace_all(text, "@KEY@", kKey);
    replace_all(text, "@SHARE_A@", shares()[0]);
    replace_all(text, "@SHARE_B@", shares()[1]);
    replace_all(text, "@DIR@", dir_.path().string());
    // Written whole and renamed into place, as the app writes it: a running daemon that looks
    // between a truncation and the write would take an empty file as a change of its own.
    const std::string part = config_path() + ".part";
    cv::test::write_file(part, text);
    ::chmod(part.c_str(), 0600);
    fs::rename(part, config_path());
  }

  cv::test::TempDir dir_;
  int port_;
  std::string scenario_;
  std::vector<std::string> extra_args_;
  Env extra_env_;
  std::string template_ = kConfig;
  cv::proc::Child child_;
};

// A running daemon for the API tests.
class FakeSlskdApi : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_.start();
    ASSERT_TRUE(daemon_.wait_serving());
    ASSERT_TRUE(daemon_.wait_logged_in());
  }
  void TearDown() override {
    if (daemon_.child().valid()) daemon_.terminate();
  }
  FakeDaemon::Reply call(const std::string& method, const std::string& path,
                         const std::string& body = "") {
    return daemon_.call(method, path, body);
  }
  json get(const std::string& path) { return daemon_.get(path); }
  int control(const std::string& path, const std::string& body) {
    return daemon_.control(path, body);
  }

  FakeDaemon daemon_;
};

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

// A parent that never drains the stream stalls the daemon; drained, it serves.
TEST(FakeSlskd, FloodsStillServeOnceDrained) {
  for (auto [scenario, stream] : {std::pair{"stderr-flood", cv::proc::Stream::Err},
                                  std::pair{"output-flood", cv::proc::Stream::Out}}) {
    SCOPED_TRACE(scenario);
    FakeDaemon daemon(scenario);
    daemon.start(
        stream == cv::proc::Stream::Out ? cv::proc::Stdio::Pipe : cv::proc::Stdio::Null,
        stream == cv::proc::Stream::Err ? cv::proc::Stdio::Pipe : cv::proc::Stdio::Inherit);
    std::string text;
    std::thread drain([&, s = stream] { text = daemon.child().read_all(s).value_or(""); });
    EXPECT_TRUE(daemon.wait_serving());
    auto health = daemon.client().Get("/health");
    EXPECT_TRUE(health && health->status == 200);
    EXPECT_TRUE(daemon.terminate().success());
    drain.join();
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
  auto running = daemon.child().try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(daemon.child().kill(SIGKILL));
  auto status = daemon.child().wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
}

const std::regex kStoredTime(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{7})");

// The `data` document of an event record.
json data_of(const json& record) {
  return json::parse(record["data"].get<std::string>());
}

TEST_F(FakeSlskdApi, EventsCarryTheLineUnderMessageNewestFirst) {
  // Lines only come from rooms the daemon is in.
  auto refused = daemon_.client().Post("/control/events",
                                       R"([{"room":"jazz","username":"bob","message":"early"}])",
                                       "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_FALSE(refused->body.empty());
  EXPECT_EQ(call("GET", "/api/v0/events").body, "[]");

  ASSERT_EQ(call("POST", "/api/v0/rooms/joined", R"("jazz")").status, 201);
  auto ids = daemon_.client().Post("/control/events",
                                   R"([{"room":"jazz","username":"bob","message":"hi","self":true},
                                       {"from":"ann","message":"psst"},
                                       {"type":"UserStatusChanged","data":{"u":1}}])",
                                   "application/json");
  ASSERT_TRUE(ids && ids->status == 200);
  ASSERT_EQ(call("POST", "/api/v0/rooms/joined/jazz/messages", R"("mine")").status, 201);

  auto first = call("GET", "/api/v0/events?offset=0&limit=2");
  ASSERT_EQ(first.status, 200);
  auto total = first.headers.find("X-Total-Count");
  ASSERT_NE(total, first.headers.end());
  EXPECT_EQ(total->second, "4");
  json page = first.value();
  ASSERT_EQ(page.size(), 2u);
  json rest = get("/api/v0/events?offset=2");
  ASSERT_EQ(rest.size(), 2u);
  json all = page;
  all.insert(all.end(), rest.begin(), rest.end());
  std::vector<std::string> types;
  for (const json& e : all) types.push_back(e["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"RoomMessageReceived", "UserStatusChanged",
                                             "PrivateMessageReceived", "RoomMessageReceived"}));
  const json given_ids = json::parse(ids->body);
  EXPECT_EQ(all[3]["id"], given_ids[0]);
  EXPECT_EQ(all[1]["data"], R"({"u":1})");
  for (const json& e : all) {
    EXPECT_TRUE(std::regex_match(e["timestamp"].get<std::string>(), kStoredTime)) << e;
    EXPECT_TRUE(e["data"].is_string());
  }

  // Room lines: the line one level down, "Out" whoever said it, no mark of one's own.
  for (auto [at, who, text] : {std::tuple{0, "listener", "mine"}, std::tuple{3, "bob", "hi"}}) {
    json data = data_of(all[at]);
    EXPECT_EQ(data["version"], 1);
    const json& line = data["message"];
    EXPECT_EQ(line["username"], who);
    EXPECT_EQ(line["message"], text);
    EXPECT_EQ(line["roomName"], "jazz");
    EXPECT_EQ(line["direction"], "Out");
    EXPECT_FALSE(line.contains("self"));
    EXPECT_FALSE(data.contains("self"));
    EXPECT_TRUE(std::regex_match(line["timestamp"].get<std::string>(), kStoredTime));
  }
  const json pm = data_of(all[2])["message"];
  EXPECT_TRUE(pm["id"].is_number_integer());
  EXPECT_EQ(pm["username"], "ann");
  EXPECT_EQ(pm["direction"], "In");
  EXPECT_EQ(pm["isAcknowledged"], false);
  EXPECT_EQ(pm["wasReplayed"], false);

  // Listed by time stamp: a line stamped ahead of the clock stays on top, one stamped earlier
  // than the others goes below them. The count says what a test makes it say.
  ASSERT_EQ(control("/control/events", R"([
      {"room":"jazz","username":"bob","message":"ahead","timestamp":"2999-01-01T00:00:00.0000000"},
      {"room":"jazz","username":"bob","message":"past","timestamp":"2000-01-01T00:00:00.0000000"},
      {"room":"jazz","username":"bob","message":"now"}])"),
            200);
  std::vector<std::string> lines;
  for (const json& e : get("/api/v0/events"))
    if (e["type"] == "RoomMessageReceived") lines.push_back(data_of(e)["message"]["message"]);
  EXPECT_EQ(lines, (std::vector<std::string>{"ahead", "now", "mine", "hi", "past"}));
  ASSERT_EQ(control("/control/events/count", R"({"skew":-5})"), 204);
  EXPECT_EQ(call("GET", "/api/v0/events").headers.find("X-Total-Count")->second, "2");
  ASSERT_EQ(control("/control/events/count", R"({"skew":-50})"), 204);
  EXPECT_EQ(call("GET", "/api/v0/events").headers.find("X-Total-Count")->second, "0");

  EXPECT_EQ(daemon_.client().Delete("/control/events")->status, 204);
  EXPECT_EQ(get("/api/v0/events"), json::array());
}

// The log and the conversations live in the app folder; what is unacknowledged at a start is
// delivered again, and only an acknowledgement stops that.
TEST_F(FakeSlskdApi, UnacknowledgedMessagesComeAgainAfterEveryRestart) {
  ASSERT_EQ(control("/control/events", R"([{"from":"ann","message":"one"},
                                           {"from":"ann","message":"two"}])"),
            200);
  ASSERT_EQ(call("POST", "/api/v0/conversations/ann", R"("back")").status, 201);
  ASSERT_EQ(call("POST", "/api/v0/rooms/joined", R"("jazz")").status, 201);
  const json before = get("/api/v0/events");
  ASSERT_EQ(before.size(), 2u);

  daemon_.restart();
  EXPECT_EQ(get("/api/v0/rooms/joined"), json::array());
  json events = get("/api/v0/events");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(json(events.begin() + 2, events.end()), before);
  std::vector<long long> replayed;
  for (int i : {1, 0}) {
    EXPECT_EQ(events[i]["type"], "PrivateMessageReceived");
    const json line = data_of(events[i])["message"];
    EXPECT_EQ(line["wasReplayed"], true);
    replayed.push_back(line["id"]);
  }
  std::vector<long long> original;
  for (int i : {1, 0}) original.push_back(data_of(before[i])["message"]["id"]);
  EXPECT_EQ(replayed, original);
  EXPECT_NE(events[0]["id"], before[0]["id"]);

  json messages = get("/api/v0/conversations/ann/messages");
  ASSERT_EQ(messages.size(), 3u);
  std::vector<std::string> directions;
  for (const json& m : messages) {
    directions.push_back(m["direction"]);
    EXPECT_EQ(m["username"], "ann");
  }
  EXPECT_EQ(directions, (std::vector<std::string>{"In", "In", "Out"}));
  EXPECT_EQ(messages[2]["isAcknowledged"], true);
  EXPECT_EQ(get("/api/v0/conversations"),
            json::parse(R"([{"username":"ann","isActive":true,"unAcknowledgedMessageCount":2,)"
                        R"("hasUnAcknowledgedMessages":true}])"));

  // One acknowledged: only the other comes again.
  const long long first_id = messages[0]["id"];
  auto ack = call("PUT", "/api/v0/conversations/ann/" + std::to_string(first_id));
  EXPECT_EQ(ack.status, 200);
  EXPECT_EQ(ack.body, "");
  daemon_.restart();
  events = get("/api/v0/events");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(data_of(events[0])["message"]["id"], messages[1]["id"]);

  // All acknowledged: nothing comes again.
  EXPECT_EQ(call("PUT", "/api/v0/conversations/ann").status, 200);
  daemon_.restart();
  EXPECT_EQ(get("/api/v0/events").size(), 5u);
  EXPECT_EQ(get("/api/v0/conversations")[0]["unAcknowledgedMessageCount"], 0);
}

TEST_F(FakeSlskdApi, ConversationsRefuseWhatTheDaemonRefuses) {
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"GET", "/api/v0/conversations/nobody/messages", "", 404},
      {"PUT", "/api/v0/conversations/nobody", "", 404},
      {"POST", "/api/v0/conversations/bob", R"("")", 400},
      {"POST", "/api/v0/conversations/bob", R"({"text":"hi"})", 400},
      {"POST", "/api/v0/conversations/bob", R"("hi")", 201},
      {"PUT", "/api/v0/conversations/bob/999", "", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    EXPECT_EQ(call(c.method, c.path, c.body).status, c.status);
  }
  // A raw reply stands in for the stored one until cleared.
  ASSERT_EQ(control("/control/conversation-messages/bob", R"({"odd":1})"), 204);
  EXPECT_EQ(call("GET", "/api/v0/conversations/bob/messages").body, R"({"odd":1})");
  ASSERT_EQ(control("/control/conversation-messages/bob", ""), 204);
  EXPECT_EQ(get("/api/v0/conversations/bob/messages").size(), 1u);
}

TEST_F(FakeSlskdApi, RoomsAreJoinedOnceAndOnlyJoinedRoomsAnswer) {
  ASSERT_EQ(control("/control/rooms/users/jazz", R"([{"username":"bob","status":"Online"}])"), 204);
  ASSERT_EQ(control("/control/rooms/refuse", R"(["vip"])"), 204);
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
    std::optional<std::string> reply;
  };
  const Case cases[] = {
      {"GET", "/api/v0/rooms/joined/jazz/users", "", 404, std::nullopt},
      {"POST", "/api/v0/rooms/joined/jazz/messages", R"("hi")", 404, std::nullopt},
      {"DELETE", "/api/v0/rooms/joined/jazz", "", 404, std::nullopt},
      {"POST", "/api/v0/rooms/joined", R"("jazz")", 201,
       R"({"name":"jazz","isPrivate":false,"users":[{"username":"bob","status":"Online"}],)"
       R"("messages":[]})"},
      {"POST", "/api/v0/rooms/joined", R"("jazz")", 200, ""},
      {"POST", "/api/v0/rooms/joined", R"("vip")", 403, std::nullopt},
      {"GET", "/api/v0/rooms/joined", "", 200, R"(["jazz"])"},
      {"GET", "/api/v0/rooms/joined/jazz/users", "", 200,
       R"([{"username":"bob","status":"Online"}])"},
      {"POST", "/api/v0/rooms/joined/jazz/messages", R"("hi")", 201, ""},
      {"DELETE", "/api/v0/rooms/joined/jazz", "", 204, ""},
      {"GET", "/api/v0/rooms/joined", "", 200, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    auto reply = call(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, c.status);
    if (c.reply) {
      EXPECT_EQ(reply.body, *c.reply);
    } else {
      EXPECT_FALSE(reply.body.empty());  // a text saying why
    }
  }
}

// The download records as the daemon lists them, by file name.
std::map<std::string, json> listed(const json& groups) {
  std::map<std::string, json> out;
  for (const json& g : groups)
    for (const json& d : g["directories"])
      for (const json& t : d["files"]) out[t["filename"].get<std::string>()] = t;
  return out;
}

TEST_F(FakeSlskdApi, DeletesCancelLaterAndHideOnlyFinishedTransfers) {
  const std::string user = "/api/v0/transfers/downloads/AC%2FDC";
  auto enqueued = call("POST", user,
                       R"([{"filename":"Music\\Album\\01.flac","size":1000},)"
                       R"({"filename":"Music\\Album\\02.flac","size":10},)"
                       R"({"filename":"Music\\Album\\03.flac","size":10}])");
  ASSERT_EQ(enqueued.status, 201);
  json reply = enqueued.value();
  ASSERT_EQ(reply["enqueued"].size(), 3u);
  EXPECT_EQ(reply["failed"], json::array());
  std::map<std::string, std::string> id;
  for (const json& t : reply["enqueued"])
    id[t["filename"].get<std::string>()] = t["id"].get<std::string>();
  const std::string one = id["Music\\Album\\01.flac"];
  const std::string two = id["Music\\Album\\02.flac"];
  const std::string three = id["Music\\Album\\03.flac"];

  json groups = get("/api/v0/transfers/downloads");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["username"], "AC/DC");
  EXPECT_EQ(groups[0]["directories"][0]["directory"], "Music\\Album");
  EXPECT_EQ(groups[0]["directories"][0]["fileCount"], 3);
  EXPECT_EQ(listed(groups)["Music\\Album\\01.flac"]["state"], "Queued, Locally");

  // A file with an unfinished transfer cannot be enqueued again.
  auto again = call("POST", user, R"([{"filename":"Music\\Album\\01.flac","size":1000}])");
  ASSERT_EQ(again.status, 201);
  EXPECT_EQ(again.value()["enqueued"], json::array());
  EXPECT_EQ(again.value()["failed"].size(), 1u);

  EXPECT_EQ(call("DELETE", user + "/not-a-guid").status, 400);
  EXPECT_EQ(call("DELETE", user + "/0b2d7f3c-1111-4222-8333-444455556666").status, 204);

  // Without remove: cancelled a moment later, still listed.
  EXPECT_EQ(call("DELETE", user + "/" + one).status, 204);
  ASSERT_TRUE(eventually([&] {
    return listed(get("/api/v0/transfers/downloads"))["Music\\Album\\01.flac"]["state"] ==
           "Completed, Cancelled";
  }));
  json cancelled = listed(get("/api/v0/transfers/downloads"))["Music\\Album\\01.flac"];
  EXPECT_TRUE(cancelled.contains("endedAt"));
  // Finished: a DELETE leaves it as it is, a DELETE with remove hides it.
  EXPECT_EQ(call("DELETE", user + "/" + one).status, 204);
  EXPECT_EQ(listed(get("/api/v0/transfers/downloads"))["Music\\Album\\01.flac"], cancelled);
  EXPECT_EQ(call("DELETE", user + "/" + one + "?remove=true").status, 204);
  EXPECT_EQ(listed(get("/api/v0/transfers/downloads")).count("Music\\Album\\01.flac"), 0u);
  // Unfinished with remove: only cancelled, and still listed.
  EXPECT_EQ(call("DELETE", user + "/" + two + "?remove=true").status, 204);
  ASSERT_TRUE(eventually([&] {
    return listed(get("/api/v0/transfers/downloads"))["Music\\Album\\02.flac"]["state"] ==
           "Completed, Cancelled";
  }));

  // The bulk clear hides every finished one, whatever its end; the unfinished one stays.
  EXPECT_EQ(call("DELETE", "/api/v0/transfers/downloads/all/completed").status, 204);
  auto left = listed(get("/api/v0/transfers/downloads"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->second["id"], three);
  EXPECT_EQ(left.begin()->second["state"], "Queued, Locally");

  // Hidden records are kept, across a restart too. The restart ends the unfinished one,
  // and once logged in the daemon enqueues its file again, as a new record.
  daemon_.restart();
  json records;
  ASSERT_TRUE(eventually([&] {
    records = json::parse(daemon_.client().Get("/control/downloads")->body);
    return records.size() == 4;
  }));
  std::map<std::string, bool> hidden;
  std::string renewed;
  for (const json& t : records) {
    hidden[t["id"].get<std::string>()] = t["hidden"].get<bool>();
    if (t["id"] != one && t["id"] != two && t["id"] != three) renewed = t["id"];
  }
  EXPECT_EQ(hidden, (std::map<std::string, bool>{
                        {one, true}, {two, true}, {three, false}, {renewed, false}}));
  const auto files = get("/api/v0/transfers/downloads")[0]["directories"][0]["files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["id"], three);
  EXPECT_EQ(files[0]["state"], "Completed, Errored");
  EXPECT_EQ(files[0]["exception"], "Application shut down");
  EXPECT_TRUE(files[0].contains("endedAt"));
  EXPECT_EQ(files[1]["filename"], "Music\\Album\\03.flac");
  EXPECT_EQ(files[1]["state"], "Queued, Locally");
}

TEST_F(FakeSlskdApi, AdvancedDownloadsEndAsTheDaemonEndsThem) {
  const std::string user = "/api/v0/transfers/downloads/ann";
  ASSERT_EQ(call("POST", user,
                 R"([{"filename":"p\\Album\\good.flac","size":8},)"
                 R"({"filename":"p\\Album\\bad.flac","size":8}])")
                .status,
            201);
  auto advance = [&](const json& order) {
    auto res =
        daemon_.client().Post("/control/downloads/advance", order.dump(), "application/json");
    return res && res->status == 200 ? json::parse(res->body) : json();
  };
  EXPECT_EQ(advance({{"to", "queued_locally"}}).size(), 2u);
  EXPECT_EQ(listed(get("/api/v0/transfers/downloads"))["p\\Album\\bad.flac"]["state"],
            "Queued, Locally");
  EXPECT_EQ(advance({{"to", "initializing"}}).size(), 2u);
  EXPECT_EQ(advance({{"to", "in_progress"}}).size(), 2u);
  // The completion is saved first; the file comes a move time later. Each failure waits
  // for the test here, as a retry waits for its delay.
  ASSERT_EQ(control("/control/downloads/timing", R"({"move_ms":600000,"retry_gap_ms":600000})"),
            204);
  json done =
      advance({{"to", "completed"}, {"filename", "p\\Album\\good.flac"}, {"content", "ok"}});
  ASSERT_EQ(done.size(), 1u);
  const fs::path place = daemon_.dir() / "downloads/Album/good.flac";
  EXPECT_EQ(done[0]["path"], place.string());
  auto good = listed(get("/api/v0/transfers/downloads"))["p\\Album\\good.flac"];
  EXPECT_EQ(good["state"], "Completed, Succeeded");
  EXPECT_EQ(good["size"], 2);  // the peer's real size
  EXPECT_TRUE(good.contains("endedAt"));
  EXPECT_FALSE(fs::exists(place));
  ASSERT_EQ(control("/control/downloads/settle", "{}"), 204);
  ASSERT_TRUE(eventually([&] { return fs::exists(place) && cv::test::read_file(place) == "ok"; }));

  // Failures with attempts left are queued again after the retry gap; the third stays.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(advance({{"to", "failed"}}).size(), 1u);  // only the unfinished one moves
    auto bad = listed(get("/api/v0/transfers/downloads"))["p\\Album\\bad.flac"];
    EXPECT_EQ(bad["state"], "Completed, Errored");
    EXPECT_EQ(bad["attempts"], attempt);
    EXPECT_TRUE(bad["exception"].is_string());
    EXPECT_TRUE(bad.contains("endedAt"));
    ASSERT_EQ(control("/control/downloads/settle", "{}"), 204);
    if (attempt < 3) {
      ASSERT_TRUE(eventually([&] {
        bad = listed(get("/api/v0/transfers/downloads"))["p\\Album\\bad.flac"];
        return bad["state"] == "Queued, Locally";
      }));
      EXPECT_TRUE(bad["nextAttemptAt"].is_string());
    }
  }
  // Settled with no attempt left, it stays failed.
  EXPECT_EQ(advance({{"to", "failed"}}).size(), 0u);
  EXPECT_EQ(listed(get("/api/v0/transfers/downloads"))["p\\Album\\bad.flac"]["state"],
            "Completed, Errored");

  // A name already taken is not overwritten: <name>_<UTC ticks>.<ext>. A rejection is never
  // retried.
  ASSERT_EQ(call("POST", user,
                 R"([{"filename":"q\\Album\\good.flac","size":3},)"
                 R"({"filename":"q\\Album\\no.flac","size":3}])")
                .status,
            201);
  ASSERT_EQ(control("/control/downloads/timing", R"({"move_ms":0})"), 204);
  json again =
      advance({{"to", "completed"}, {"filename", "q\\Album\\good.flac"}, {"content", "new"}});
  ASSERT_EQ(again.size(), 1u);
  const std::string renamed = again[0]["path"];
  EXPECT_TRUE(
      std::regex_match(fs::path(renamed).filename().string(), std::regex(R"(good_6\d{17}\.flac)")))
      << renamed;
  EXPECT_EQ(fs::path(renamed).parent_path(), place.parent_path());
  ASSERT_TRUE(eventually([&] { return fs::exists(renamed); }));
  EXPECT_EQ(cv::test::read_file(renamed), "new");
  EXPECT_EQ(cv::test::read_file(place), "ok");
  EXPECT_EQ(advance({{"to", "rejected"}}).size(), 1u);
  ASSERT_EQ(control("/control/downloads/settle", "{}"), 204);
  auto files = listed(get("/api/v0/transfers/downloads"));
  EXPECT_EQ(files["q\\Album\\no.flac"]["state"], "Completed, Rejected");
  for (const auto& [name, t] : files) EXPECT_TRUE(t.contains("endedAt")) << name;
  EXPECT_EQ(daemon_.client()
                .Post("/control/downloads/advance", R"({"to":"sideways"})", "application/json")
                ->status,
            400);

  // Null members are left out of a listing, as the daemon leaves them out.
  ASSERT_EQ(control("/control/uploads",
                    R"([{"username":"u","directories":[{"directory":"M","fileCount":1,"files":[)"
                    R"({"id":"6f1c1c8e-3d7e-4c4c-9c1e-2b7d1b1f0a01","username":"u",)"
                    R"("filename":"M\\a.flac","state":"InProgress","exception":null}]}]}])"),
            204);
  EXPECT_FALSE(listed(get("/api/v0/transfers/uploads"))["M\\a.flac"].contains("exception"));
}

TEST_F(FakeSlskdApi, EnqueuesRefuseWhatTheDaemonRefusesAndAnswerOnceThePeerIsReached) {
  const std::string user = "/api/v0/transfers/downloads/ann";
  struct Case {
    const char* body;
    int status;
  } cases[] = {
      {"[]", 400},
      {R"([null])", 400},
      {R"([{"filename":"a\\..\\b.flac","size":1}])", 400},
      {R"([{"filename":"../b.flac","size":1}])", 400},
      {R"([{"filename":"a.flac","size":1},{"filename":"a.flac","size":1}])", 500},
  };
  for (const Case& c : cases) EXPECT_EQ(call("POST", user, c.body).status, c.status) << c.body;
  EXPECT_TRUE(get("/api/v0/transfers/downloads").empty());

  // The answer comes once the peer is reached, and only then is the file queued.
  ASSERT_EQ(control("/control/downloads/timing", R"({"enqueue_ms":600000})"), 204);
  std::thread slow(
      [&] { EXPECT_EQ(call("POST", user, R"([{"filename":"s.flac","size":1}])").status, 201); });
  ASSERT_TRUE(eventually([&] {
    return json::parse(daemon_.client().Get("/control/downloads/timing")->body)["waiting"] == 1;
  }));
  EXPECT_TRUE(get("/api/v0/transfers/downloads").empty());
  ASSERT_EQ(control("/control/downloads/timing", R"({"enqueue_ms":20})"), 204);
  ASSERT_EQ(control("/control/downloads/settle", "{}"), 204);
  slow.join();
  auto queued = listed(get("/api/v0/transfers/downloads"))["s.flac"];
  EXPECT_EQ(queued["state"], "Queued, Locally");
  EXPECT_EQ(queued["attempts"], 0);

  // A refused file is an empty object in `failed`.
  auto refused = call("POST", user, R"([{"filename":"s.flac","size":1}])");
  ASSERT_EQ(refused.status, 201);
  EXPECT_EQ(refused.value()["failed"], json::array({json::object()}));
}

TEST_F(FakeSlskdApi, EnqueuesAreRefusedForOfflineUsersAndWhenTooManyRunAtOnce) {
  ASSERT_EQ(control("/control/browse/*", R"({"directories":[],"lockedDirectories":[]})"), 204);
  ASSERT_EQ(control("/control/users/offline", R"(["gone"])"), 204);
  auto offline = call("POST", "/api/v0/transfers/downloads/gone", R"([{"filename":"a","size":1}])");
  EXPECT_EQ(offline.status, 500);
  EXPECT_FALSE(offline.body.empty());
  EXPECT_EQ(get("/api/v0/users/gone/status"),
            json::parse(R"({"isPrivileged":false,"presence":"Offline"})"));
  EXPECT_EQ(get("/api/v0/users/here/status")["presence"], "Online");
  EXPECT_EQ(call("GET", "/api/v0/users/gone/browse").status, 404);
  EXPECT_EQ(call("GET", "/api/v0/users/here/browse").status, 200);

  // Bursts of enqueues until one finds two already being handled.
  std::atomic<int> file{0};
  EXPECT_TRUE(eventually([&] {
    std::vector<int> statuses(6);
    std::vector<std::thread> burst;
    for (int& status : statuses)
      burst.emplace_back([&] {
        const std::string name = "f" + std::to_string(file++);
        status = call("POST", "/api/v0/transfers/downloads/peer",
                      R"([{"filename":")" + name + R"(","size":1}])")
                     .status;
      });
    for (auto& t : burst) t.join();
    for (int status : statuses) EXPECT_TRUE(status == 201 || status == 429) << status;
    return std::ranges::count(statuses, 429) > 0;
  }));
}

TEST_F(FakeSlskdApi, SearchesAreSavedOneUpdateAfterTheyEnd) {
  for (const char* body : {R"({"id":"b1"})", R"({"id":"b2","searchText":"  "})",
                           R"({"id":"b3","searchText":"x","searchTimeout":4})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(call("POST", "/api/v0/searches", body).status, 400);
  }

  auto made = call("POST", "/api/v0/searches",
                   R"({"id":"s-1","responseLimit":10,"searchText":"blue train"})");
  ASSERT_EQ(made.status, 200);
  EXPECT_EQ(made.value()["searchText"], "blue train");
  EXPECT_EQ(made.value()["state"], "InProgress");
  EXPECT_FALSE(made.value().contains("responses"));
  auto poll = [&](const std::string& id) {
    return get("/api/v0/searches/" + id + "?includeResponses=true");
  };
  json running = poll("s-1");
  EXPECT_EQ(running["state"], "InProgress");
  EXPECT_EQ(running["responses"], json::array());
  EXPECT_FALSE(get("/api/v0/searches/s-1").contains("responses"));

  const json responses = json::parse(
      R"([{"username":"peer","uploadSpeed":5,"hasFreeUploadSlot":true,"files":[{"filename":"a\\b.flac","size":9}]}])");
  ASSERT_EQ(control("/control/search-responses/s-1", responses.dump()), 204);
  json ended = poll("s-1");
  EXPECT_EQ(ended["state"], "Completed, TimedOut");
  EXPECT_EQ(ended["isComplete"], true);
  EXPECT_EQ(ended["responses"], json::array());
  EXPECT_EQ(ended["responseCount"], 0);
  EXPECT_FALSE(ended.contains("endedAt"));
  json saved = poll("s-1");
  EXPECT_EQ(saved["state"], "Completed, TimedOut");
  EXPECT_EQ(saved["responses"], responses);
  EXPECT_EQ(saved["responseCount"], 1);
  EXPECT_EQ(saved["fileCount"], 1);
  EXPECT_TRUE(saved.contains("endedAt"));

  // A scripted search: in progress for its polls, then the end, then the save.
  ASSERT_EQ(
      control(
          "/control/search-script",
          json({{"searchText", "kind of blue"}, {"polls", 1}, {"responses", responses}}).dump()),
      204);
  ASSERT_EQ(call("POST", "/api/v0/searches", R"({"id":"s-2","searchText":"kind of blue"})").status,
            200);
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    json s = poll("s-2");
    seen.push_back(s["state"].get<std::string>() + (s.contains("endedAt") ? " saved" : "") + " " +
                   std::to_string(s["responses"].size()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"InProgress 0", "Completed, TimedOut 0",
                                            "Completed, TimedOut saved 1"}));

  // A forced state without "Completed" is served as it stands and is no end.
  ASSERT_EQ(call("POST", "/api/v0/searches", R"({"id":"s-3","searchText":"odd"})").status, 200);
  ASSERT_EQ(control("/control/search-state/s-3", "Errored"), 204);
  EXPECT_EQ(poll("s-3")["state"], "Errored");
  EXPECT_FALSE(poll("s-3").contains("endedAt"));
}

TEST_F(FakeSlskdApi, SearchesEndByThemselvesAfterTheirTimeout) {
  ASSERT_EQ(
      call("POST", "/api/v0/searches", R"({"id":"t-1","searchText":"slow","searchTimeout":5})")
          .status,
      200);
  std::vector<json> polls;
  ASSERT_TRUE(eventually([&] {
    polls.push_back(get("/api/v0/searches/t-1"));
    return polls.back().contains("endedAt");
  }));
  ASSERT_GE(polls.size(), 2u);
  EXPECT_EQ(polls.back()["state"], "Completed, TimedOut");
  // The first poll that saw the end came one before the save.
  EXPECT_EQ(polls[polls.size() - 2]["state"], "Completed, TimedOut");
  EXPECT_FALSE(polls[polls.size() - 2].contains("endedAt"));
}

// Two searches run at once; the others are listed "Queued" and start, their timeout with
// them, when a place frees; one stopped while queued found nothing.
TEST_F(FakeSlskdApi, TwoSearchesRunAtOnceAndTheOthersWaitQueued) {
  const json responses = json::parse(R"([{"username":"x","files":[]}])");
  ASSERT_EQ(
      control(
          "/control/search-script",
          json({{"searchText", "coltrane"}, {"polls", 1000000}, {"responses", responses}}).dump()),
      204);
  auto post = [&](const std::string& id, const std::string& text, int timeout) {
    auto posted = call("POST", "/api/v0/searches",
                       json({{"id", id}, {"searchText", text}, {"searchTimeout", timeout}}).dump());
    EXPECT_EQ(posted.status, 200);
    return json::parse(posted.body)["state"].get<std::string>();
  };
  auto state = [&](const std::string& id) {
    return get("/api/v0/searches/" + id)["state"].get<std::string>();
  };
  EXPECT_EQ(post("r-1", "coltrane", 600000), "InProgress");
  EXPECT_EQ(post("r-2", "quiet", 2000), "InProgress");
  EXPECT_EQ(post("q-1", "coltrane", 600000), "Queued");
  // Its timeout is half the one it waits behind: counted from its post, it would be over by
  // the time it ran.
  EXPECT_EQ(post("q-2", "quiet", 1000), "Queued");
  EXPECT_EQ(state("q-1"), "Queued");

  // Stopped while queued: cancelled, with none of the responses it would have had.
  EXPECT_EQ(call("PUT", "/api/v0/searches/q-1").status, 200);
  (void)get("/api/v0/searches/q-1");
  json stopped = get("/api/v0/searches/q-1?includeResponses=true");
  EXPECT_EQ(stopped["state"], "Completed, Cancelled");
  EXPECT_EQ(stopped["responses"], json::array());
  EXPECT_TRUE(stopped.contains("endedAt"));

  // The quiet one ends by its timeout and frees its place: the queued one starts, and its
  // own timeout with it.
  EXPECT_TRUE(eventually([&] { return state("r-2") == "Completed, TimedOut"; }));
  EXPECT_EQ(state("q-2"), "InProgress");
  EXPECT_TRUE(eventually([&] { return state("q-2") == "Completed, TimedOut"; }));
  EXPECT_EQ(state("r-1"), "InProgress");
}

TEST_F(FakeSlskdApi, PutStopsASearchAndDeleteOnlyForgetsIt) {
  // Responses the network has sent by the time the search is stopped.
  const json responses = json::parse(R"([{"username":"x","files":[]}])");
  ASSERT_EQ(
      control("/control/search-script",
              json({{"searchText", "coltrane"}, {"polls", 100}, {"responses", responses}}).dump()),
      204);
  for (const char* id : {"p-1", "d-1"})
    ASSERT_EQ(
        call("POST", "/api/v0/searches", json({{"id", id}, {"searchText", "coltrane"}}).dump())
            .status,
        200);
  EXPECT_EQ(get("/api/v0/searches/p-1")["state"], "InProgress");
  EXPECT_EQ(call("PUT", "/api/v0/searches/p-1").status, 200);
  json first = get("/api/v0/searches/p-1?includeResponses=true");
  json second = get("/api/v0/searches/p-1?includeResponses=true");
  EXPECT_EQ(first["state"], "Completed, Cancelled");
  EXPECT_EQ(first["responses"], json::array());
  EXPECT_EQ(second["state"], "Completed, Cancelled");
  EXPECT_EQ(second["responses"], responses);
  EXPECT_TRUE(second.contains("endedAt"));
  // Stopping an ended search changes nothing.
  EXPECT_EQ(call("PUT", "/api/v0/searches/p-1").status, 200);
  EXPECT_EQ(get("/api/v0/searches/p-1?includeResponses=true"), second);

  EXPECT_EQ(call("DELETE", "/api/v0/searches/d-1").status, 204);
  EXPECT_EQ(call("GET", "/api/v0/searches/d-1").status, 404);
  EXPECT_EQ(call("PUT", "/api/v0/searches/d-1").status, 404);
  std::map<std::string, std::pair<bool, bool>> marks;  // stopped, deleted
  for (const json& s : json::parse(daemon_.client().Get("/control/searches")->body))
    marks[s["id"].get<std::string>()] = {s["stopped"].get<bool>(), s["deleted"].get<bool>()};
  EXPECT_EQ(marks, (std::map<std::string, std::pair<bool, bool>>{{"p-1", {true, false}},
                                                                 {"d-1", {false, true}}}));

  // Bursts of searches until one finds another being started.
  std::atomic<int> n{0};
  EXPECT_TRUE(eventually([&] {
    std::vector<int> statuses(4);
    std::vector<std::thread> burst;
    for (int& status : statuses)
      burst.emplace_back([&] {
        status = call("POST", "/api/v0/searches",
                      json({{"id", "b" + std::to_string(n++)}, {"searchText", "x"}}).dump())
                     .status;
      });
    for (auto& t : burst) t.join();
    for (int status : statuses) EXPECT_TRUE(status == 200 || status == 429) << status;
    return std::ranges::count(statuses, 429) > 0;
  }));
}

// The search timeout counts from the last response: answers that keep coming keep a search
// running long past it, until a limit or a stop ends it; once they stop, it ends.
TEST_F(FakeSlskdApi, SearchesRunWhileTheirAnswersKeepComing) {
  const json answer = json::parse(
      R"({"username":"peer","uploadSpeed":5,"hasFreeUploadSlot":true,"files":[{"filename":"a.mp3","size":9}]})");
  auto stream = [&](const std::string& text, int every, std::optional<int> count) {
    json body = {{"searchText", text}, {"every", every}, {"response", answer}};
    if (count) body["count"] = *count;
    ASSERT_EQ(control("/control/search-stream", body.dump()), 204);
  };
  auto start = [&](const std::string& id, const std::string& text, json extra = json::object()) {
    extra["id"] = id;
    extra["searchText"] = text;
    ASSERT_EQ(call("POST", "/api/v0/searches", extra.dump()).status, 200);
  };
  auto saved = [&](const std::string& id) {
    json s;
    EXPECT_TRUE(eventually([&] {
      s = get("/api/v0/searches/" + id + "?includeResponses=true");
      return s.contains("endedAt");
    }));
    return s;
  };

  // Ten answers a timeout apart would have ended it long ago; still running, counted, unlisted.
  stream("popular", 5, std::nullopt);
  start("k-1", "popular", {{"searchTimeout", 50}, {"responseLimit", 100000}});
  json running;
  ASSERT_TRUE(eventually([&] {
    running = get("/api/v0/searches/k-1?includeResponses=true");
    return running.value("responseCount", 0) >= 20;
  }));
  EXPECT_EQ(running["state"], "InProgress");
  EXPECT_EQ(running["responses"], json::array());
  EXPECT_EQ(running["fileCount"], running["responseCount"]);
  ASSERT_EQ(call("PUT", "/api/v0/searches/k-1").status, 200);
  json stopped = saved("k-1");
  EXPECT_EQ(stopped["state"], "Completed, Cancelled");
  ASSERT_GE(stopped["responses"].size(), 20u);
  EXPECT_EQ(stopped["responses"].size(), stopped["responseCount"]);
  EXPECT_EQ(stopped["responses"][1]["username"], "peer-2");
  // Nothing comes after the stop.
  EXPECT_EQ(get("/api/v0/searches/k-1?includeResponses=true"), stopped);

  // The limits end it; so does the timeout once the answers stop.
  start("k-2", "popular", {{"responseLimit", 3}});
  json limited = saved("k-2");
  EXPECT_EQ(limited["state"], "Completed, ResponseLimitReached");
  EXPECT_EQ(limited["responses"].size(), 3u);
  start("k-3", "popular", {{"fileLimit", 4}});
  EXPECT_EQ(saved("k-3")["state"], "Completed, FileLimitReached");
  stream("a few", 5, 4);
  start("k-4", "a few", {{"searchTimeout", 50}});
  json quiet = saved("k-4");
  EXPECT_EQ(quiet["state"], "Completed, TimedOut");
  EXPECT_EQ(quiet["responses"].size(), 4u);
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
  auto failed = call("GET", "/api/v0/server");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "boom");
  EXPECT_EQ(call("GET", "/api/v0/server").status, 200);

  auto bye = daemon_.client().Post("/control/exit/3", "", "text/plain");
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->status, 200);
  auto status = daemon_.child().wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (cv::proc::ExitStatus{3, 0, false}));
}

}  // namespace
}  // namespace cv::slsk

namespace cv::slsk {
namespace {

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

// A restart ends every unfinished upload for good: the peer must ask again.
TEST_F(FakeSlskdApi, UploadsARestartInterruptsAreNeverResumed) {
  const auto upload = [](const char* id, const char* name, const char* state) {
    return json{{"id", id},      {"username", "peer"},    {"filename", name},
                {"size", 10},    {"bytesTransferred", 4}, {"averageSpeed", 1.5},
                {"state", state}};
  };
  const json files = {
      upload("0d6f0a52-3c8e-4e8f-9a8e-6f1f2b3c4d5e", "M\\a.flac", "InProgress"),
      upload("1d6f0a52-3c8e-4e8f-9a8e-6f1f2b3c4d5e", "M\\b.flac", "Queued, Locally"),
      upload("2d6f0a52-3c8e-4e8f-9a8e-6f1f2b3c4d5e", "M\\c.flac", "Completed, Succeeded")};
  ASSERT_EQ(control("/control/uploads",
                    json::array({{{"username", "peer"},
                                  {"directories", {{{"directory", "M"}, {"files", files}}}}}})
                        .dump()),
            204);
  daemon_.restart();
  const auto listed = get("/api/v0/transfers/uploads")[0]["directories"][0]["files"];
  ASSERT_EQ(listed.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(listed[i]["state"], "Completed, Errored") << i;
    EXPECT_EQ(listed[i]["exception"], "Application shut down") << i;
    EXPECT_TRUE(listed[i].contains("endedAt")) << i;
  }
  EXPECT_EQ(listed[2], files[2]);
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
