#include "startup.hpp"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace cv::test::fake_slskd {
namespace {

std::string trim(const std::string& text) {
  const char* space = " \t\r\n";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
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
  };
  for (const auto& entry : kScenarios)
    if (name == entry.name) return Scenario{entry.kind, name, 4};
  return std::unexpected("unknown scenario '" + name + "'");
}

// Walks a chain of map keys; an absent step gives an undefined node instead of throwing.
YAML::Node at(const YAML::Node& root, std::initializer_list<const char*> keys) {
  YAML::Node node = root;
  for (const char* key : keys) {
    if (!node.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    const YAML::Node& current = node;
    YAML::Node next = current[key];
    if (!next) return YAML::Node(YAML::NodeType::Undefined);
    node.reset(next);
  }
  return node;
}

std::optional<std::string> text_at(const YAML::Node& root,
                                   std::initializer_list<const char*> keys) {
  YAML::Node node = at(root, keys);
  if (!node || !node.IsScalar()) return std::nullopt;
  return node.as<std::string>();
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  bool have_config = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--config" || arg == "--app-dir") {
      if (i + 1 >= args.size()) return std::unexpected("missing value after " + arg);
      (arg == "--config" ? line.config : line.app_dir) = args[++i];
      if (arg == "--config") have_config = true;
    } else if (arg == "--no-version-check") {
      line.no_version_check = true;
    } else if (arg == "--no-logo") {
      line.no_logo = true;
    } else {
      return std::unexpected("unknown argument '" + arg + "'");
    }
  }
  if (!have_config) return std::unexpected("--config is required");
  return line;
}

std::expected<Scenario, std::string> scenario_from_environment() {
  std::string name = "ok";
  if (const char* file = std::getenv("FAKE_SLSKD_SCENARIO_FILE"); file && *file) {
    std::ifstream in(file);
    if (!in) return std::unexpected(std::string("cannot read scenario file ") + file);
    std::stringstream text;
    text << in.rdbuf();
    name = trim(text.str());
  } else if (const char* env = std::getenv("FAKE_SLSKD_SCENARIO"); env && *env) {
    name = trim(env);
  }
  if (name.empty()) name = "ok";
  auto scenario = scenario_named(name);
  if (!scenario) return scenario;
  if (const char* n = std::getenv("FAKE_SLSKD_SLOW_HEALTH"); n && *n) {
    char* end = nullptr;
    long count = std::strtol(n, &end, 10);
    if (*end != '\0' || count < 0) return std::unexpected("bad FAKE_SLSKD_SLOW_HEALTH");
    scenario->slow_health_failures = static_cast<int>(count);
  }
  return scenario;
}

std::expected<DaemonConfig, std::string> read_daemon_config(const std::string& path) {
  try {
    const YAML::Node root = YAML::LoadFile(path);
    DaemonConfig config;
    YAML::Node port = at(root, {"web", "port"});
    if (!port) return std::unexpected("web.port is missing");
    int number = port.as<int>();
    if (number <= 0 || number > 65535) return std::unexpected("web.port is out of range");
    config.port = static_cast<std::uint16_t>(number);
    config.ip_address = text_at(root, {"web", "ip_address"}).value_or("127.0.0.1");
    config.api_key =
        text_at(root, {"web", "authentication", "api_keys", "corvane", "key"}).value_or("");
    config.username = text_at(root, {"soulseek", "username"}).value_or("");
    config.downloads = text_at(root, {"directories", "downloads"}).value_or("");
    config.incomplete = text_at(root, {"directories", "incomplete"}).value_or("");
    if (YAML::Node shares = at(root, {"shares", "directories"}); shares && shares.IsSequence())
      for (const auto& share : shares) config.shares.push_back(share.as<std::string>());
    return config;
  } catch (const std::exception& e) {
    return std::unexpected(e.what());
  }
}

std::optional<std::string> file_mode_text(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string(text);
}

}  // namespace cv::test::fake_slskd
