#pragma once
// The fake daemon program, started in a temporary folder the way a start starts the real one
// (its slskd.yml written afresh with new ports and key, its folders in place), for tests that
// talk to the daemon through a client. Killed when it goes.
//
// Header-only: it needs cv::slsk, which only some test programs link.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "cv/base/http.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"
#include "cv/slsk/sidecar/local_resources.hpp"
#include "support/temp_dir.hpp"

namespace cv::test {

class RunningFake {
 public:
  // Throws when the daemon does not start, which fails the test that wanted it.
  RunningFake() {
    namespace fs = std::filesystem;
    auto ports = cv::slsk::two_free_local_ports();
    auto key = cv::slsk::random_hex(32);
    auto password = cv::slsk::random_hex(16);
    if (!ports || !key || !password) throw std::runtime_error("no ports or secrets for the fake");
    cv::slsk::SlskdConfigFile config;
    config.web.port = ports->first;
    config.web.ip_address = "127.0.0.1";
    config.web.url_base = "/";
    config.web.authentication.username = "corvane";
    config.web.authentication.password = *password;
    config.web.authentication.api_keys["corvane"] = {*key, "ReadWrite", "0.0.0.0/0,::/0"};
    config.soulseek = {"listener", "pa55word", "127.0.0.1", ports->second, "Corvane"};
    config.directories = {(dir_ / "downloads").string(), (dir_ / "incomplete").string()};
    config.shares.directories = {(dir_ / "share/Music").string()};
    // The daemon refuses folders that do not exist.
    for (const auto& folder : {config.directories.downloads, config.directories.incomplete,
                               config.shares.directories[0]})
      fs::create_directories(folder);
    const fs::path data_dir = dir_ / "data";
    fs::create_directories(data_dir);
    if (auto written = cv::slsk::write_slskd_config(data_dir, config); !written)
      throw std::runtime_error(written.error().chain());
    // A loaded machine can take a while to start a program.
    auto spawned = cv::slsk::spawn_slskd(fs::path(CV_TEST_BIN_DIR) / "fake-slskd", data_dir, config,
                                         {.deadline = std::chrono::seconds(60)});
    if (!spawned) throw std::runtime_error(spawned.error().error.chain());
    daemon_ = std::move(*spawned);
    client_ = {"http://127.0.0.1:" + std::to_string(config.web.port), *key,
               config.web.authentication.username, config.web.authentication.password};
    // It answers its health check before it has logged in; the tests here start after the
    // login.
    const auto logged_in_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (control_json("GET", "/control/login").value("loggedIn", false) == false) {
      if (std::chrono::steady_clock::now() > logged_in_by)
        throw std::runtime_error("the fake never logged in");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The start's health checks are no test's business.
    control("DELETE", "/control/requests");
  }
  ~RunningFake() {
    if (daemon_) (void)cv::slsk::kill_and_wait(daemon_->child);
  }
  RunningFake(const RunningFake&) = delete;
  RunningFake& operator=(const RunningFake&) = delete;

  const cv::slsk::SlskClient& client() const { return client_; }

  // One call to the control side (no key); a call that got no reply answers status 0.
  cv::http::Response control(std::string_view method, std::string_view path,
                             std::string body = {}) const {
    cv::http::Request req;
    req.method = std::string(method);
    req.url = client_.base_url + std::string(path);
    req.body = std::move(body);
    req.timeout = std::chrono::seconds(30);
    auto reply = cv::http::send(req);
    return reply ? std::move(*reply) : cv::http::Response{};
  }
  cv::http::Response control(std::string_view method, std::string_view path,
                             const char* body) const {
    return control(method, path, std::string(body));
  }
  cv::http::Response control(std::string_view method, std::string_view path,
                             const nlohmann::json& body) const {
    return control(method, path, body.dump());
  }
  // A control call whose reply is JSON; null when it is not.
  nlohmann::json control_json(std::string_view method, std::string_view path) const {
    return nlohmann::json::parse(control(method, path).body, nullptr, false);
  }

  // The requests since the start or the last look ({method, target, path, headers, body}
  // each), which are then forgotten.
  nlohmann::json take_requests() const {
    nlohmann::json all = control_json("GET", "/control/requests");
    control("DELETE", "/control/requests");
    return all.is_array() ? all : nlohmann::json::array();
  }

 private:
  TempDir dir_;
  std::optional<cv::slsk::DaemonProcess> daemon_;
  cv::slsk::SlskClient client_;
};

}  // namespace cv::test
