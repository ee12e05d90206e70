#pragma once
// The fake daemon installed as a start leaves the real one (the executable and the pinned
// version record), with credentials to log in and a readiness wait that suits a loaded machine.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cv/base/http.hpp"
#include "daemon/sidecar.hpp"
#include "soulseek/daemon_starts.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace corvane::test {

// Whether the daemon recorded in the state has logged in to the server, by its control side
// (which records nothing); none when no daemon answers.
inline std::optional<bool> fake_daemon_login(AppState& state) {
  std::string base_url;
  {
    auto sidecar = state.sidecar.lock();
    if (!sidecar->has_value()) return std::nullopt;
    base_url = (*sidecar)->client.base_url;
  }
  auto reply = cv::http::get(base_url + "/control/login");
  if (!reply || reply->status != 200) return std::nullopt;
  return nlohmann::json::parse(reply->body, nullptr, false).value("loggedIn", false);
}
inline bool fake_daemon_logged_in(AppState& state) {
  return fake_daemon_login(state).value_or(false);
}

// The "start" lines the fake daemon wrote to its FAKE_SLSKD_LOG, one per process started.
inline std::vector<nlohmann::ordered_json> fake_daemon_starts(const std::filesystem::path& log) {
  std::vector<nlohmann::ordered_json> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::ordered_json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.value("kind", "") == "start") out.push_back(std::move(j));
  }
  return out;
}

// Each start answers only once its daemon has logged in, a moment after it answers its
// health check, so that a test's first search or join is not refused.
inline void wait_for_login_at_starts(AppState& state) {
  state.listeners.daemon_started.add(
      [&state](const AppHandle&, std::uint64_t, const cv::core::config::AppConfig&) {
        // A daemon that went away at once has nothing to wait for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (fake_daemon_login(state) == false && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      });
}

// `wait_for_login`: as above; the tests of the moment before the login leave it out.
inline void install_fake_daemon(const std::filesystem::path& home, AppState& state,
                                bool wait_for_login = true) {
  namespace fs = std::filesystem;
  const fs::path bin = home / "data/Corvane/bin";
  fs::create_directories(bin);
  fs::copy_file(fs::path(CV_TEST_BIN_DIR) / "fake-slskd", bin / "slskd");
  cv::test::write_file(bin / ".version", "0.26.0");
  {
    auto config = state.config.lock();
    config->soulseek.username = "alice";
    config->soulseek.password = "pa55word";
  }
  state.daemon_starts->readiness.deadline = std::chrono::seconds(20);
  if (wait_for_login) wait_for_login_at_starts(state);
}

}  // namespace corvane::test
