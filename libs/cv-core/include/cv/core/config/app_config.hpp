#pragma once
// The settings record, mirrored key for key by config.toml.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::core::config {

// [slskd]: the daemon's local settings.
struct SlskdSettings {
  std::optional<std::filesystem::path> bin_path;  // kept and written back only
  std::filesystem::path data_dir;

  // data_dir is computed from the environment at the moment of the call.
  static SlskdSettings defaults();
  bool operator==(const SlskdSettings&) const = default;
};

// [external_slskd]: both keys required whenever the table is present; no default.
struct ExternalSlskd {
  std::string url;
  std::string api_key;

  bool operator==(const ExternalSlskd&) const = default;
};

// [playback]
struct PlaybackSettings {
  float volume = 1.0F;
  bool gapless = true;
  bool replaygain_enabled = false;
  double replaygain_preamp_db = 0.0;                          // stored unclamped
  std::vector<float> eq_bands = std::vector<float>(5, 0.0F);  // any length is accepted

  static PlaybackSettings defaults() { return {}; }
  bool operator==(const PlaybackSettings&) const = default;
};

// [soulseek]
struct SoulseekConfig {
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::vector<std::filesystem::path> share_folders;
  std::uint16_t upload_slots = 1;
  std::uint16_t download_slots = 2;
  std::uint32_t upload_speed_limit_kbps = 1000;
  std::uint32_t download_speed_limit_kbps = 1000;
  std::vector<std::string> auto_join_rooms;
  bool sharing_paused = false;
  bool keep_chat_history = true;

  static SoulseekConfig defaults() { return {}; }
  bool operator==(const SoulseekConfig&) const = default;
};

// [lastfm]: secrets and identities, never logged.
struct LastfmConfig {
  std::optional<std::string> api_key;
  std::optional<std::string> api_secret;
  std::optional<std::string> username;
  std::optional<std::string> session_key;

  static LastfmConfig defaults() { return {}; }
  bool operator==(const LastfmConfig&) const = default;
};

inline constexpr const char* kDefaultOrganizePattern = "%albumartist%/%album%/%track% - %title%";

// [organize]
struct OrganizeConfig {
  std::string pattern = kDefaultOrganizePattern;
  bool auto_organize_downloads = false;

  static OrganizeConfig defaults() { return {}; }
  bool operator==(const OrganizeConfig&) const = default;
};

struct AppConfig {
  std::vector<std::filesystem::path> music_folders;
  std::filesystem::path download_dir;
  std::filesystem::path incomplete_dir;
  SlskdSettings slskd;
  std::optional<ExternalSlskd> external_slskd;
  PlaybackSettings playback;
  SoulseekConfig soulseek;
  LastfmConfig lastfm;
  OrganizeConfig organize;

  // Reads and checks the file; a missing file gives the defaults and writes nothing.
  // Outermost error texts: "reading config file", "parsing config file".
  static Result<AppConfig> load(const std::filesystem::path& path);

  // Writes the whole record, creating missing folders. The file is replaced atomically
  // (temporary file in the same folder, then rename) with permission bits 0600.
  // Outermost error texts: "creating <folder>", "serializing config", "writing config file".
  [[nodiscard]] Status save(const std::filesystem::path& path) const;

  // A deep copy, for work done outside the config lock.
  [[nodiscard]] AppConfig clone() const { return *this; }

  bool operator==(const AppConfig&) const = default;
};

// The record with every key at its default; the three folder defaults below the
// application data folder are computed from the environment at the moment of the call.
AppConfig app_config_default();

// config.toml in the application configuration folder, computed afresh on every call.
std::filesystem::path config_path();

// Removes what an interrupted save left: the temporary files ".config.toml.tmp-XXXXXX"
// beside the file (and beside the file a symbolic link there points at). For start-up,
// before anything saves; failures are ignored.
void remove_interrupted_saves(const std::filesystem::path& path);

// Parses config.toml text into the record (absent keys take their defaults, unknown keys
// are skipped, wrong types and out-of-range numbers fail). Outermost text "parsing config file".
Result<AppConfig> parse_config_text(std::string_view text);

// The file's text in its fixed layout. Fails with "serializing config" over
// "path contains invalid UTF-8 characters" (or the same for a text).
Result<std::string> serialize_config(const AppConfig& config);

// Fails with "path contains invalid UTF-8 characters" when any path of the record is not
// valid UTF-8 (such a path cannot be written as TOML or JSON text).
Status check_paths_utf8(const AppConfig& config);

}  // namespace cv::core::config
