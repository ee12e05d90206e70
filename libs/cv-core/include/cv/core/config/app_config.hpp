#pragma once
// The settings record, mirrored key for key by config.toml.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/config/config_fields.hpp"
#include "cv/core/records/record.hpp"

namespace cv::core::config {

inline constexpr const char* kDefaultOrganizePattern = "%albumartist%/%album%/%track% - %title%";

// A member of a settings struct: its list's default, or the type's empty value.
#define CV_CONFIG_MEMBER(member, type, key, init, secrecy) type member = init;

// [slskd]: the daemon's local settings.
struct SlskdSettings {
  // bin_path is kept and written back only.
  CV_SLSKD_SETTINGS_FIELDS(CV_CONFIG_MEMBER)

  // data_dir is computed from the environment at the moment of the call.
  static SlskdSettings defaults();
  bool operator==(const SlskdSettings&) const = default;
};

// [external_slskd]: both keys required whenever the table is present; no default.
struct ExternalSlskd {
  CV_EXTERNAL_SLSKD_FIELDS(CV_CONFIG_MEMBER)

  bool operator==(const ExternalSlskd&) const = default;
};

// [playback]
struct PlaybackSettings {
  CV_PLAYBACK_SETTINGS_FIELDS(CV_CONFIG_MEMBER)

  static PlaybackSettings defaults() { return {}; }
  bool operator==(const PlaybackSettings&) const = default;
};

// [soulseek]
struct SoulseekConfig {
  CV_SOULSEEK_CONFIG_FIELDS(CV_CONFIG_MEMBER)

  static SoulseekConfig defaults() { return {}; }
  bool operator==(const SoulseekConfig&) const = default;
};

// [lastfm]: secrets and identities, never logged.
struct LastfmConfig {
  CV_LASTFM_CONFIG_FIELDS(CV_CONFIG_MEMBER)

  static LastfmConfig defaults() { return {}; }
  bool operator==(const LastfmConfig&) const = default;
};

// [organize]
struct OrganizeConfig {
  CV_ORGANIZE_CONFIG_FIELDS(CV_CONFIG_MEMBER)

  static OrganizeConfig defaults() { return {}; }
  bool operator==(const OrganizeConfig&) const = default;
};

struct AppConfig {
  CV_APP_CONFIG_FIELDS(CV_CONFIG_MEMBER)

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
