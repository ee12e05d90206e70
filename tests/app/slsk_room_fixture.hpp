#pragma once
// The app with the fake daemon installed where the real one goes, for the room and
// now-playing tests: start it, steer it through its control calls, read what it was asked.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "command_fixture.hpp"
#include "cv/base/http.hpp"
#include "cv/base/log.hpp"
#include "daemon/sidecar.hpp"
#include "fake_daemon_install.hpp"
#include "soulseek/daemon_status.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace corvane::room_fixture {

using cv::test::eventually;

using namespace std::chrono_literals;
using command_fixture::Answer;
using Json = nlohmann::ordered_json;

using cv::test::LogCapture;

class RoomDaemon : public command_fixture::CommandFixture {
 protected:
  RoomDaemon() { test::install_fake_daemon(home_.path(), *state_); }
  ~RoomDaemon() override { slsk::stop_sidecar(app_); }

  void start_daemon() {
    Answer setup = run_async("slsk_setup");
    ASSERT_TRUE(setup.ok) << setup.body;
  }

  Answer run_async(const std::string& name, std::string_view args = "{}") {
    return command_fixture::call_async(app_, name, args);
  }

  std::uint64_t start_generation() { return state_->sidecar.lock()->value().start_generation; }

  // A call to the daemon's control side (or, with the key, its API).
  cv::http::Response daemon(const std::string& method, const std::string& path,
                            const std::string& body = {}) {
    cv::http::Request req;
    req.method = method;
    {
      auto sidecar = state_->sidecar.lock();
      req.url = sidecar->value().client.base_url + path;
      req.headers.emplace_back("x-api-key", sidecar->value().client.api_key);
    }
    req.body = body;
    req.timeout = 30s;
    auto reply = cv::http::send(req);
    EXPECT_TRUE(reply) << method << " " << path;
    return reply ? std::move(*reply) : cv::http::Response{};
  }
  // Joins the room on the daemon, as the user would: lines reach and leave only rooms the
  // daemon is in.
  void join(const std::string& room) {
    auto reply = daemon("POST", "/api/v0/rooms/joined", Json(room).dump());
    EXPECT_TRUE(reply.status == 200 || reply.status == 201) << reply.status << " " << reply.body;
  }
  void control(const std::string& path, const std::string& body) {
    EXPECT_EQ(daemon("POST", path, body).status, 204) << path;
  }

  // The requests the daemon saw with that method whose path starts with the prefix.
  std::vector<Json> requests(std::string_view method, std::string_view prefix) {
    std::vector<Json> out;
    for (Json& r : Json::parse(daemon("GET", "/control/requests").body))
      if (r["method"] == method && r["path"].get<std::string>().starts_with(prefix))
        out.push_back(std::move(r));
    return out;
  }
  // The bodies of the joins the daemon was sent, in order.
  std::vector<std::string> joins() {
    std::vector<std::string> out;
    for (const Json& r : requests("POST", "/api/v0/rooms/joined"))
      if (r["path"] == "/api/v0/rooms/joined") out.push_back(r["body"]);
    return out;
  }

  // The payloads of one event sent so far, in order.
  std::vector<std::string> events(std::string_view name) {
    for (auto& e : events_->take()) seen_.push_back(std::move(e));
    std::vector<std::string> out;
    for (const auto& [n, payload] : seen_)
      if (n == name) out.push_back(payload);
    return out;
  }

  std::vector<std::pair<std::string, std::string>> seen_;
};

}  // namespace corvane::room_fixture
