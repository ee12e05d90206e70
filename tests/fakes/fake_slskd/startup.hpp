#pragma once
// What the fake daemon learns before it reads its settings: its command line (the one the
// real daemon is started with) and the scenario a test picked.

#include <sys/types.h>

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
  bool no_share_scan = false;
  bool no_https = false;
};

// Any argument outside the known ones, or a missing value, is an error text. --config and
// --app-dir are both required: a stand-in must never fall back to folders of the user's own.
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
  OutputFlood,
};

struct Scenario {
  ScenarioKind kind = ScenarioKind::Ok;
  std::string name = "ok";
  int slow_health_failures = 4;  // slow-health: how many /health requests answer 503
};

// From FAKE_SLSKD_SCENARIO_FILE when set (so a test can switch it between restarts of one
// installed program), else FAKE_SLSKD_SCENARIO, else "ok".
std::expected<Scenario, std::string> scenario_from_environment();

// The permission bits of `path` as four octal digits ("0600"), none when stat fails.
std::optional<std::string> file_mode_text(const std::string& path);

}  // namespace cv::test::fake_slskd
