#pragma once
// The fake daemon program as its tests run it: one installed copy with its slskd.yml and
// folders, started and restarted on them, and a running copy for the API tests.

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

namespace cv::slsk::fake_test {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using cv::test::eventually;

inline const std::string kFake = CV_TEST_BIN_DIR "/fake-slskd";
inline const std::string kKey = "0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd0123abcd";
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

inline int free_port() {
  return HeldPort().port();
}

inline bool accepts_connections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

inline std::vector<json> json_lines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(json::parse(line));
  return lines;
}

// slskd.yml as the start writes it. @DIR@, @PORT@, @KEY@, @SHARE_A@ and @SHARE_B@ are filled in
// when it is written, so a case can edit the text before that.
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

inline void replace_all(std::string& text, const std::string& from, const std::string& to) {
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

// The `data` document of an event record.
inline json data_of(const json& record) {
  return json::parse(record["data"].get<std::string>());
}

}  // namespace cv::slsk::fake_test
