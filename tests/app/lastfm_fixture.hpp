#pragma once
// The Last.fm tests' fixture: the app pointed at a fake Last.fm on 127.0.0.1, what that fake
// received read back as form fields, and the log lines of the Last.fm target.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "fakes/fake_http.hpp"
#include "host/events.hpp"
#include "online/lastfm_client.hpp"
#include "online/lastfm_requests.hpp"
#include "online/lastfm_session.hpp"
#include "player/player_event_bridge.hpp"
#include "player/player_event_handling.hpp"
#include "player_app.hpp"
#include "support/text_match.hpp"

namespace corvane::lastfm_fixture {

using namespace std::chrono_literals;
using cv::test::FakeHttpServer;
using cv::test::RecordedRequest;
using Json = nlohmann::json;
using lastfm::LastfmParams;
using test::Answer;

// ---- what the fake received ---------------------------------------------------------------

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
               hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The body's fields in the order sent, decoded.
inline std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  while (at <= body.size() && !body.empty()) {
    std::size_t amp = body.find('&', at);
    std::string pair = body.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    std::size_t eq = pair.find('=');
    out.emplace_back(form_decode(pair.substr(0, eq)),
                     eq == std::string::npos ? std::string() : form_decode(pair.substr(eq + 1)));
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return out;
}

inline std::vector<std::string> names_of(
    const std::vector<std::pair<std::string, std::string>>& f) {
  std::vector<std::string> out;
  for (const auto& [k, v] : f) out.push_back(k);
  return out;
}

inline LastfmParams as_params(const std::vector<std::pair<std::string, std::string>>& fields) {
  LastfmParams out;
  for (const auto& [k, v] : fields) out[k] = v;
  return out;
}

// The signature a Last.fm server would compute: every field but api_sig and format, in name
// order, run together, then the secret; MD5 in lower-case hex.
inline std::string expected_sig(const LastfmParams& fields, const std::string& secret) {
  std::string text;
  for (const auto& [k, v] : fields)
    if (k != "api_sig" && k != "format") text += k + v;
  return lastfm::md5_hex(text + secret);
}

// Log lines written while it lives.
class LogCapture {
 public:
  LogCapture() {
    cv::log::set_sink(
        [](std::string_view line, void* self) {
          auto* me = static_cast<LogCapture*>(self);
          std::lock_guard lock(me->mutex_);
          me->lines_.emplace_back(line);
        },
        this);
  }
  ~LogCapture() { cv::log::set_sink(nullptr, nullptr); }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines of the target, without their time stamp.
  std::vector<std::string> lastfm_lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      auto at = l.find(" corvane_lib::lastfm: ");
      if (at == std::string::npos) continue;
      auto level_start = l.rfind(' ', at - 1);
      out.push_back(l.substr(level_start + 1));
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// ---- against the fake service ---------------------------------------------------------------

class LastfmTest : public ::testing::Test {
 protected:
  LastfmTest() {
    point_at(server_.base_url());
    // One worker runs the app's tasks in the order they were handed over, so a task handed
    // over last shows when every earlier one has run.
    app_.app = AppHandle(app_.shell, &worker_);
    app_.app.manage(app_.state);
  }
  ~LastfmTest() override {
    worker_.shutdown();  // no task of this test runs once the fake's address is gone
    unsetenv("CORVANE_LASTFM_URL");
  }

  void point_at(const std::string& base) { setenv("CORVANE_LASTFM_URL", base.c_str(), 1); }

  void serve(int status, std::string body, std::string type = "application/json") {
    server_.post("/2\\.0/", [status, body, type](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    });
  }

  void store_credentials(std::optional<std::string> key, std::optional<std::string> secret) {
    auto config = app_.state->config.lock();
    config->lastfm.api_key = std::move(key);
    config->lastfm.api_secret = std::move(secret);
  }

  Answer login(const std::string& user, const std::string& password) {
    return app_.call("lastfm_login", Json{{"username", user}, {"password", password}}.dump());
  }

  cv::core::config::LastfmConfig live() { return app_.state->config.lock()->lastfm; }
  std::optional<lastfm::LastfmSession> session() { return *app_.state->lastfm_session.lock(); }

  std::filesystem::path config_file() const {
    return app_.home.path() / "config" / "Corvane" / "config.toml";
  }
  std::string config_text() const {
    std::ifstream in(config_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Makes config.toml unwritable: its folder's place is taken by a file.
  void block_config_folder() {
    std::filesystem::remove_all(config_file().parent_path());
    std::filesystem::create_directories(config_file().parent_path().parent_path());
    std::ofstream(config_file().parent_path()) << "not a folder";
  }

  // Waits (boundedly) for the fake to have received n requests.
  std::vector<RecordedRequest> wait_for_requests(std::size_t n) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (server_.request_count() < n && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(5ms);
    return server_.requests();
  }

  // Returns once every task the app has handed over so far has run.
  void settle() {
    worker_.spawn_future([] {}).wait();
  }

  std::vector<Json> statuses() { return app_.shell->payloads(event::kLastfmStatus); }

  cv::Runtime worker_{1};  // first in, last out: the app's handle points at it
  test::PlayerApp app_;
  FakeHttpServer server_;
};

}  // namespace corvane::lastfm_fixture
