#pragma once
// slskd.yml: the record the daemon is started with and its exact YAML text. Every start writes
// it afresh (new ports, web password and API key); it holds three secrets, so it is written
// owner-only from its first byte.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::slsk {

struct SlskdApiKey {
  std::string key;
  std::string role;
  std::string cidr;
  bool operator==(const SlskdApiKey&) const = default;
};

struct SlskdAuthConfig {
  std::string username;
  std::string password;
  std::map<std::string, SlskdApiKey> api_keys;  // by name, written in name order
  bool operator==(const SlskdAuthConfig&) const = default;
};

struct SlskdWebConfig {
  std::uint16_t port = 0;
  std::string ip_address;
  std::string url_base;
  // The daemon's HTTPS listener is on by default, on every interface; ours talks plain HTTP
  // on loopback only.
  bool https_disabled = true;
  SlskdAuthConfig authentication;
  bool operator==(const SlskdWebConfig&) const = default;
};

struct SlskdSoulseekConfig {
  std::string username;
  std::string password;
  std::string listen_ip_address;
  std::uint16_t listen_port = 0;
  std::string description;
  bool operator==(const SlskdSoulseekConfig&) const = default;
};

struct SlskdDirectories {
  std::string downloads;
  std::string incomplete;
  bool operator==(const SlskdDirectories&) const = default;
};

struct SlskdShares {
  std::vector<std::string> directories;
  bool operator==(const SlskdShares&) const = default;
};

// As the caller gave them; the file holds each within 1..kSlskdLimitMax, the daemon's range
// (it refuses 0 and does not start).
struct SlskdTransferLimits {
  std::uint16_t slots = 0;
  std::uint32_t speed_limit = 0;  // KiB/s
  bool operator==(const SlskdTransferLimits&) const = default;
};

struct SlskdTransfers {
  SlskdTransferLimits upload;
  SlskdTransferLimits download;
  bool operator==(const SlskdTransfers&) const = default;
};

// How long the daemon keeps a finished upload listed, in minutes, by how it ended; it keeps
// them for ever without the option and refuses less than kSlskdRetentionMin (written as that).
// A user who shares for months would otherwise have every upload ever made in each listing.
struct SlskdUploadRetention {
  std::uint32_t succeeded = 1440;
  std::uint32_t errored = 1440;
  std::uint32_t cancelled = 60;
  std::uint32_t failed = 1440;
  bool operator==(const SlskdUploadRetention&) const = default;
};

struct SlskdRetention {
  SlskdUploadRetention upload;
  bool operator==(const SlskdRetention&) const = default;
};

struct SlskdConfigFile {
  SlskdWebConfig web;
  SlskdSoulseekConfig soulseek;
  SlskdDirectories directories;
  SlskdShares shares;
  SlskdTransfers transfers;
  SlskdRetention retention;
  bool operator==(const SlskdConfigFile&) const = default;
};

inline constexpr std::string_view kSlskdConfigFileName = "slskd.yml";
inline constexpr std::uint32_t kSlskdLimitMax = 2147483647;
inline constexpr std::uint32_t kSlskdRetentionMin = 5;

// The shared folders as the file lists them. Each folder comes once, in the form and at the
// place it was first given: "/x/Music", "/x/Music/" and "/x//Music" are one folder, and the
// daemon refuses to start with one folder under two aliases. The daemon names a share by the
// text after its folder's last "/" or "\" and refuses to start when two names are equal, so
// the first folder of a name is written as it is and a later one as "[alias]/folder", the
// alias being its name with "-2", "-3", … added until it equals no other folder's name or
// alias (names that differ only in letter case are aliased too, which costs nothing). A
// folder with no last component ("/") is always aliased, as "root" (or "root-2", …).
// Trailing "/" and "\" do not count: the name of "/music/" is "music". No alias holds a "/"
// or "\".
std::vector<std::string> share_entries(const std::vector<std::string>& folders);

// Why the daemon would refuse to share the folder, stopping at its start: a part of its path,
// between "/" or "\", made only of dots ("..", "...", "."). None for a folder it takes.
std::optional<std::string> share_folder_refusal(std::string_view folder);

// What the running daemon makes of slskd.yml rewritten from `running` to `next`. It watches
// the file: speed limits, the description and fewer upload slots apply at once, the download
// and incomplete folders count from the next download (though the daemon marks them as
// waiting for a restart), changed shares wait for a share scan (PUT /api/v0/shares), and a
// changed user name or password waits for a reconnect (DELETE, then PUT /api/v0/server),
// and retention applies at once.
// The download slots, more upload slots than `upload_slots_at_start` (the number the daemon
// was started with) and everything under web are read only at its start.
struct SlskdConfigChange {
  bool any = false;            // the written text differs
  bool needs_restart = false;  // something only a start reads differs
  bool shares = false;         // the share list as written differs
  bool login = false;          // the user name or password differs
  bool directories = false;    // the download or incomplete folder differs
};
SlskdConfigChange slskd_config_change(const SlskdConfigFile& running, const SlskdConfigFile& next,
                                      std::uint16_t upload_slots_at_start);

// Whether the daemon reads the text as "not set": the empty text, "~" and "null" in any
// letter case, quoted or not. A Soulseek user name or password of one never logs in.
bool slskd_reads_as_unset(std::string_view text);

// The YAML text: one block mapping, keys in fixed order, two spaces per level, every line
// ending in "\n"; texts quoted only where a YAML reader would read them otherwise.
// Failure context: "serialize slskd config to YAML", over the key of a text that is not UTF-8
// (refused rather than sent to the daemon altered).
Result<std::string> slskd_config_to_yaml(const SlskdConfigFile& config);

// Writes the text to data_dir/slskd.yml, replacing the file whole, with the bits 0600 from
// the first byte (also over an older file with other bits). Failure context "write {}" with
// the file's path, over the system's error; a failed conversion writes nothing.
Status write_slskd_config(const std::filesystem::path& data_dir, const SlskdConfigFile& config);

}  // namespace cv::slsk
