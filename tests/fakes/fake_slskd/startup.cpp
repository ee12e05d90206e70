/*
 * Turns the command line and environment variables into plain values, reporting failure as text in
 * a std::expected instead of ending the process. The two public parsers share no state, so they
 * can run in either order. A scenario name comes from a file or a variable, is trimmed, looked up
 * in a fixed table, and then has its failure count overridden by a further variable.
 */
#include "startup.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cv::test::fake_slskd {
namespace {

std::string trim(const std::string& text) {
  const char* space = " \t\r\n";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  // Both positions are inclusive, hence the + 1: for " ok\n" first is 1 and the last is 2, giving
  // length 2.
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::expected<Scenario, std::string> scenario_named(const std::string& name) {
  struct Entry {
    const char* name;
    ScenarioKind kind;
  };
  static const Entry kScenarios[] = {
      {"ok", ScenarioKind::Ok},
      {"exit0", ScenarioKind::Exit0},
      {"exit1", ScenarioKind::Exit1},
      {"unhealthy", ScenarioKind::Unhealthy},
      {"slow-health", ScenarioKind::SlowHealth},
      {"hang", ScenarioKind::Hang},
      {"keyed-health-fails", ScenarioKind::KeyedHealthFails},
      {"stderr-flood", ScenarioKind::StderrFlood},
      {"output-flood", ScenarioKind::OutputFlood},
  };
  // The match is exact and case-sensitive, so "OK" is an unknown scenario.
  for (const auto& entry : kScenarios)
    if (name == entry.name) return Scenario{entry.kind, name, 4};
  return std::unexpected("unknown scenario '" + name + "'");
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  bool have_config = false;
  bool have_app_dir = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The inner ++i steps over the value so the loop does not read it as an option. A repeated
    // option keeps its last value.
    if (arg == "--config" || arg == "--app-dir") {
      if (i + 1 >= args.size()) return std::unexpected("missing value after " + arg);
      (arg == "--config" ? line.config : line.app_dir) = args[++i];
      (arg == "--config" ? have_config : have_app_dir) = true;
    } else if (arg == "--no-version-check") {
      line.no_version_check = true;
    } else if (arg == "--no-logo") {
      line.no_logo = true;
    } else if (arg == "--no-share-scan") {
      line.no_share_scan = true;
    } else if (arg == "--no-https") {
      line.no_https = true;
    } else {
      return std::unexpected("unknown argument '" + arg + "'");
    }
  }
  if (!have_config) return std::unexpected("--config is required");
  if (!have_app_dir) return std::unexpected("--app-dir is required");
  return line;
}

std::expected<Scenario, std::string> scenario_from_environment() {
  std::string name = "ok";
  // An unset or empty variable falls through to the next source, but a named file that cannot be
  // opened is an error.
  if (const char* file = std::getenv("FAKE_SLSKD_SCENARIO_FILE"); file && *file) {
    std::ifstream in(file);
    if (!in) return std::unexpected(std::string("cannot read scenario file ") + file);
    std::stringstream text;
    text << in.rdbuf();
    name = trim(text.str());
  } else if (const char* env = std::getenv("FAKE_SLSKD_SCENARIO"); env && *env) {
    name = trim(env);
  }
  // A blank file or variable ends up here, since trim reduces whitespace to an empty string.
  if (name.empty()) name = "ok";
  auto scenario = scenario_named(name);
  if (!scenario) return scenario;
  if (const char* n = std::getenv("FAKE_SLSKD_SLOW_HEALTH"); n && *n) {
    char* end = nullptr;
    long count = std::strtol(n, &end, 10);
    // strtol stops at the first character it cannot use, so "3x" leaves end on the x and is
    // refused, as is "-1".
    if (*end != '\0' || count < 0) return std::unexpected("bad FAKE_SLSKD_SLOW_HEALTH");
    scenario->slow_health_failures = static_cast<int>(count);
  }
  return scenario;
}

std::optional<std::string> file_mode_text(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  char text[8];
  // The mask drops the file type but keeps the setuid, setgid and sticky bits: 0100600 becomes
  // "0600".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string(text);
}

}  // namespace cv::test::fake_slskd
