#pragma once
// The daemon tests' fixture: the fake daemon program installed where the real one goes, with
// a scenario file it reads and a log it writes, and credentials to start it with.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "command_fixture.hpp"
#include "daemon/sidecar.hpp"
#include "fake_daemon_install.hpp"
#include "soulseek/daemon_starts.hpp"
#include "soulseek/daemon_status.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace corvane::soulseek_daemon_fixture {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using command_fixture::Answer;
using command_fixture::call_async;
using Json = nlohmann::ordered_json;

class SoulseekDaemon : public command_fixture::CommandFixture {
 protected:
  SoulseekDaemon() {
    test::install_fake_daemon(home_.path(), *state_);
    set_scenario("ok");
    ::setenv("FAKE_SLSKD_SCENARIO_FILE", (home_ / "scenario").c_str(), 1);
    ::setenv("FAKE_SLSKD_LOG", (home_ / "daemon.log").c_str(), 1);
  }
  ~SoulseekDaemon() override {
    slsk::stop_sidecar(app_);
    ::unsetenv("FAKE_SLSKD_SCENARIO_FILE");
    ::unsetenv("FAKE_SLSKD_LOG");
  }

  fs::path bin_dir() const { return home_ / "data/Corvane/bin"; }
  fs::path data_dir() const { return state_->config.lock()->slskd.data_dir; }
  fs::path config_file() const { return data_dir() / "slskd.yml"; }
  void set_scenario(const std::string& name) { cv::test::write_file(home_ / "scenario", name); }

  Answer run_async(const std::string& name, std::string_view args = "{}") {
    return call_async(app_, name, args);
  }
  // The command's answer, to be waited for later.
  std::future<Answer> start_async(const std::string& name) {
    return std::async(std::launch::async, [this, name] { return run_async(name); });
  }

  // The "start" lines the fake daemon wrote, one per process started.
  std::vector<Json> starts() { return test::fake_daemon_starts(home_ / "daemon.log"); }

  std::vector<std::string> status_events() {
    for (auto& [name, payload] : events_->take())
      if (name == "slsk://status") statuses_.push_back(payload);
    return statuses_;
  }

  bool running() { return state_->sidecar.lock()->has_value(); }

  std::vector<std::string> statuses_;
};

}  // namespace corvane::soulseek_daemon_fixture
