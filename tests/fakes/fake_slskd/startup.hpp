#pragma once
// What the fake daemon learns before it serves: its command line (the one the real daemon
// is started with), the scenario a test picked, and the parts of slskd.yml it uses.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace cv::test::fake_slskd {

struct CommandLine {
  std::string config;
  std::string app_dir;
  bool no_version_check = false;
  bool no_logo = false;
};

// Any argument outside the four known ones, or a missing value, is an error text.
std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args);

enum class ScenarioKind {
  Ok,
  Exit0,
  Exit1,
  Unhealthy,
  SlowHealth,
  Hang,
  KeyedHealthFails,
  StderrFlood,
};

struct Scenario {
  ScenarioKind kind = ScenarioKind::Ok;
  std::string name = "ok";
  int slow_health_failures = 4;  // slow-health: how many /health requests answer 503
};

// From FAKE_SLSKD_SCENARIO_FILE when set (so a test can switch it between restarts of one
// installed program), else FAKE_SLSKD_SCENARIO, else "ok".
std::expected<Scenario, std::string> scenario_from_environment();

struct DaemonConfig {
  std::uint16_t port = 0;
  std::string ip_address;
  std::string api_key;  // web.authentication.api_keys.corvane.key; empty: every /api call fails
  std::string username;
  std::string downloads;
  std::string incomplete;
  std::vector<std::string> shares;
};

std::expected<DaemonConfig, std::string> read_daemon_config(const std::string& path);

// The permission bits of `path` as four octal digits ("0600"), none when stat fails.
std::optional<std::string> file_mode_text(const std::string& path);

}  // namespace cv::test::fake_slskd
