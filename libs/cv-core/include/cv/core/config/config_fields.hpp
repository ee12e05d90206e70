#pragma once
// The settings, listed once (see records/record.hpp). Each list calls
// X(member, type, key, default, secrecy) for the keys of one table of config.toml, in the
// file's order; `key` is the key in the file. `default` is what a record starts with (`{}`
// for the type's empty value). `secrecy` is Plain, or Secret for a password, key or session,
// which is kept from view: CV_CONFIG_IS_SECRET_##secrecy tells which.
//
// A type that is one of the section structs below makes a table of the file; an optional
// section is a table that may be left out, all of whose keys are required when it is there.
// Optional keys are left out of the file when empty. The structs (config/app_config.hpp)
// and the file's reader and writer are made from these lists, and so is the application's
// settings record for its page.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// clang-format off
#define CV_SLSKD_SETTINGS_FIELDS(X)                                                         \
  /* member  type                                  key          default  secrecy */         \
  X(bin_path, std::optional<std::filesystem::path>, "bin_path", {},      Plain)             \
  X(data_dir, std::filesystem::path,                "data_dir", {},      Plain)

#define CV_EXTERNAL_SLSKD_FIELDS(X)                                                         \
  X(url,     std::string, "url",     {}, Plain)                                             \
  X(api_key, std::string, "api_key", {}, Secret)

#define CV_PLAYBACK_SETTINGS_FIELDS(X)                                                      \
  X(volume,               float,              "volume",               1.0F,  Plain)         \
  X(gapless,              bool,               "gapless",              true,  Plain)         \
  X(replaygain_enabled,   bool,               "replaygain_enabled",   false, Plain)         \
  /* stored unclamped */                                                                    \
  X(replaygain_preamp_db, double,             "replaygain_preamp_db", 0.0,   Plain)         \
  /* any length is accepted */                                                              \
  X(eq_bands,             std::vector<float>, "eq_bands", (std::vector<float>(5, 0.0F)), Plain)

#define CV_SOULSEEK_CONFIG_FIELDS(X)                                                        \
  X(username,                  std::optional<std::string>,         "username",                  {},    Plain)  \
  X(password,                  std::optional<std::string>,         "password",                  {},    Secret) \
  X(share_folders,             std::vector<std::filesystem::path>, "share_folders",             {},    Plain)  \
  X(upload_slots,              std::uint16_t,                      "upload_slots",              1,     Plain)  \
  X(download_slots,            std::uint16_t,                      "download_slots",            2,     Plain)  \
  X(upload_speed_limit_kbps,   std::uint32_t,                      "upload_speed_limit_kbps",   1000,  Plain)  \
  X(download_speed_limit_kbps, std::uint32_t,                      "download_speed_limit_kbps", 1000,  Plain)  \
  X(auto_join_rooms,           std::vector<std::string>,           "auto_join_rooms",           {},    Plain)  \
  X(sharing_paused,            bool,                               "sharing_paused",            false, Plain)  \
  X(keep_chat_history,         bool,                               "keep_chat_history",         true,  Plain)

// Secrets and identities, never logged.
#define CV_LASTFM_CONFIG_FIELDS(X)                                                          \
  X(api_key,     std::optional<std::string>, "api_key",     {}, Plain)                      \
  X(api_secret,  std::optional<std::string>, "api_secret",  {}, Secret)                     \
  X(username,    std::optional<std::string>, "username",    {}, Plain)                      \
  X(session_key, std::optional<std::string>, "session_key", {}, Secret)

#define CV_ORGANIZE_CONFIG_FIELDS(X)                                                        \
  X(pattern,                 std::string, "pattern",                 kDefaultOrganizePattern, Plain) \
  X(auto_organize_downloads, bool,        "auto_organize_downloads", false,                   Plain)

// The file's top level: its keys, then its tables.
#define CV_APP_CONFIG_FIELDS(X)                                                             \
  X(music_folders,  std::vector<std::filesystem::path>, "music_folders",  {}, Plain)        \
  X(download_dir,   std::filesystem::path,              "download_dir",   {}, Plain)        \
  X(incomplete_dir, std::filesystem::path,              "incomplete_dir", {}, Plain)        \
  X(slskd,          SlskdSettings,                      "slskd",          {}, Plain)        \
  X(external_slskd, std::optional<ExternalSlskd>,       "external_slskd", {}, Plain)        \
  X(playback,       PlaybackSettings,                   "playback",       {}, Plain)        \
  X(soulseek,       SoulseekConfig,                     "soulseek",       {}, Plain)        \
  X(lastfm,         LastfmConfig,                       "lastfm",         {}, Plain)        \
  X(organize,       OrganizeConfig,                     "organize",       {}, Plain)

// Every section struct with its list, in the file's order.
#define CV_CONFIG_SECTIONS(X)                                                               \
  X(SlskdSettings,    CV_SLSKD_SETTINGS_FIELDS)                                             \
  X(ExternalSlskd,    CV_EXTERNAL_SLSKD_FIELDS)                                             \
  X(PlaybackSettings, CV_PLAYBACK_SETTINGS_FIELDS)                                          \
  X(SoulseekConfig,   CV_SOULSEEK_CONFIG_FIELDS)                                            \
  X(LastfmConfig,     CV_LASTFM_CONFIG_FIELDS)                                              \
  X(OrganizeConfig,   CV_ORGANIZE_CONFIG_FIELDS)
// clang-format on

#define CV_CONFIG_IS_SECRET_Plain false
#define CV_CONFIG_IS_SECRET_Secret true
