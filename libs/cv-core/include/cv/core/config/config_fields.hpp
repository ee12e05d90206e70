#pragma once
// The settings, listed once (see records/record.hpp). Each list calls
// X(member, type, key, default, page) for the keys of one table of config.toml, in the
// file's order; `key` is the TOML key and the JSON key alike. `default` is what a record
// starts with (`{}` for the type's empty value). `page` is Sent, or Secret for a value
// the page never gets: it is sent as null, and asked for again when it is to change.
//
// A type that is one of the section structs below makes a table of the file and a nested
// object of the JSON; an optional section is a table that may be left out, all of whose
// keys are required when it is there. Optional keys are left out of the file when empty
// and sent as null. The structs (config/app_config.hpp), the file's reader and writer,
// the JSON writer and the page's AppConfig are all made from these lists.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// clang-format off
#define CV_SLSKD_SETTINGS_FIELDS(X)                                                         \
  /* member  type                                  key          default  page */            \
  X(bin_path, std::optional<std::filesystem::path>, "bin_path", {},      Sent)              \
  X(data_dir, std::filesystem::path,                "data_dir", {},      Sent)

#define CV_EXTERNAL_SLSKD_FIELDS(X)                                                         \
  X(url,     std::string, "url",     {}, Sent)                                              \
  X(api_key, std::string, "api_key", {}, Secret)

#define CV_PLAYBACK_SETTINGS_FIELDS(X)                                                      \
  X(volume,               float,              "volume",               1.0F,  Sent)          \
  X(gapless,              bool,               "gapless",              true,  Sent)          \
  X(replaygain_enabled,   bool,               "replaygain_enabled",   false, Sent)          \
  /* stored unclamped */                                                                    \
  X(replaygain_preamp_db, double,             "replaygain_preamp_db", 0.0,   Sent)          \
  /* any length is accepted */                                                              \
  X(eq_bands,             std::vector<float>, "eq_bands", (std::vector<float>(5, 0.0F)), Sent)

#define CV_SOULSEEK_CONFIG_FIELDS(X)                                                        \
  X(username,                  std::optional<std::string>,         "username",                  {},    Sent)   \
  X(password,                  std::optional<std::string>,         "password",                  {},    Secret) \
  X(share_folders,             std::vector<std::filesystem::path>, "share_folders",             {},    Sent)   \
  X(upload_slots,              std::uint16_t,                      "upload_slots",              1,     Sent)   \
  X(download_slots,            std::uint16_t,                      "download_slots",            2,     Sent)   \
  X(upload_speed_limit_kbps,   std::uint32_t,                      "upload_speed_limit_kbps",   1000,  Sent)   \
  X(download_speed_limit_kbps, std::uint32_t,                      "download_speed_limit_kbps", 1000,  Sent)   \
  X(auto_join_rooms,           std::vector<std::string>,           "auto_join_rooms",           {},    Sent)   \
  X(sharing_paused,            bool,                               "sharing_paused",            false, Sent)   \
  X(keep_chat_history,         bool,                               "keep_chat_history",         true,  Sent)

// Secrets and identities, never logged.
#define CV_LASTFM_CONFIG_FIELDS(X)                                                          \
  X(api_key,     std::optional<std::string>, "api_key",     {}, Sent)                       \
  X(api_secret,  std::optional<std::string>, "api_secret",  {}, Secret)                     \
  X(username,    std::optional<std::string>, "username",    {}, Sent)                       \
  X(session_key, std::optional<std::string>, "session_key", {}, Secret)

#define CV_ORGANIZE_CONFIG_FIELDS(X)                                                        \
  X(pattern,                 std::string, "pattern",                 kDefaultOrganizePattern, Sent) \
  X(auto_organize_downloads, bool,        "auto_organize_downloads", false,                   Sent)

// The file's top level: its keys, then its tables.
#define CV_APP_CONFIG_FIELDS(X)                                                             \
  X(music_folders,  std::vector<std::filesystem::path>, "music_folders",  {}, Sent)         \
  X(download_dir,   std::filesystem::path,              "download_dir",   {}, Sent)         \
  X(incomplete_dir, std::filesystem::path,              "incomplete_dir", {}, Sent)         \
  X(slskd,          SlskdSettings,                      "slskd",          {}, Sent)         \
  X(external_slskd, std::optional<ExternalSlskd>,       "external_slskd", {}, Sent)         \
  X(playback,       PlaybackSettings,                   "playback",       {}, Sent)         \
  X(soulseek,       SoulseekConfig,                     "soulseek",       {}, Sent)         \
  X(lastfm,         LastfmConfig,                       "lastfm",         {}, Sent)         \
  X(organize,       OrganizeConfig,                     "organize",       {}, Sent)

// Every section struct with its list, in the file's order.
#define CV_CONFIG_SECTIONS(X)                                                               \
  X(SlskdSettings,    CV_SLSKD_SETTINGS_FIELDS)                                             \
  X(ExternalSlskd,    CV_EXTERNAL_SLSKD_FIELDS)                                             \
  X(PlaybackSettings, CV_PLAYBACK_SETTINGS_FIELDS)                                          \
  X(SoulseekConfig,   CV_SOULSEEK_CONFIG_FIELDS)                                            \
  X(LastfmConfig,     CV_LASTFM_CONFIG_FIELDS)                                              \
  X(OrganizeConfig,   CV_ORGANIZE_CONFIG_FIELDS)
// clang-format on

#define CV_CONFIG_IS_Sent false
#define CV_CONFIG_IS_Secret true
