#pragma once
// The daemon's settings, layered as the real program layers them: defaults, then SLSKD_*
// environment variables, then slskd.yml, then the command line. Lists merge by position, so
// a leaked SLSKD_SHARED_DIR with two folders under a file naming one still shares the second.
// Whatever the real program refuses to start with is refused here with its one-line reason.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "startup.hpp"

namespace cv::test::fake_slskd {

struct ApiKey {
  std::string name;
  std::string key;
  std::string role;  // empty when not set
};

// A shared folder as listed: a path, or "[alias]/path".
struct Share {
  std::string entry;
  std::string path;
  std::string name;  // the alias, or else the path's last component
};

struct Settings {
  std::uint16_t web_port = 0;
  std::string ip_address = "127.0.0.1";
  bool https = true;  // the second listener, on every interface
  std::uint16_t https_port = 5031;
  std::vector<ApiKey> api_keys;
  std::string api_key;  // the key named "corvane", shown in the start record
  std::string username;
  std::string password;
  std::string description;
  // Neither a user name nor a password the daemon reads as not set: it logs in with them.
  bool can_log_in = false;
  int listen_port = 50300;
  // The transfer limits as set ("" when not), which a changed file compares.
  std::string upload_slots;
  std::string upload_speed_limit;
  std::string download_slots;
  std::string download_speed_limit;
  std::string downloads;
  std::string incomplete;
  std::vector<Share> shares;
  bool share_scan = true;  // scan at start when the last finished scan does not fit
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The SLSKD_* variables of this process, sorted by name.
Environment slskd_environment();

// The daemon's words for a Soulseek account it will not log in with (standard output).
inline constexpr const char* kNotConnecting =
    "Not connecting to the Soulseek server; username and/or password invalid";

// Every refusal is one line saying why.
std::expected<Settings, std::string> read_settings(const CommandLine& line, const Environment& env);

}  // namespace cv::test::fake_slskd
