/*
 * Declares command entry points that report failure as an error value through cv::Result or
 * cv::Status. Three setters take argument records built from X-macro lists, where each row gives a
 * field's name, its type and its camelCase key, and CV_COMMAND_ARGS turns the list into the
 * record.
 */
#pragma once
// The daemon's commands: connect, status and stop; the settings that restart it; updates.

#include <cstdint>
#include <string>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "soulseek/daemon_status.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/soulseek_answers.hpp"

namespace corvane {

// clang-format off
#define CV_PRIVACY_ARGS(X)                                                \
  X(sharing_paused,      bool, "sharingPaused")                           \
  X(keep_chat_history,   bool, "keepChatHistory")
// A daemon start creates both configured folders before it writes slskd.yml, and fails if either
// cannot be made.
#define CV_DOWNLOAD_DIRS_ARGS(X)                                          \
  X(download_dir,   std::string, "downloadDir")                           \
  X(incomplete_dir, std::string, "incompleteDir")
// The unsigned types rule out negative values, and a slot count can be at most 65535.
#define CV_SOULSEEK_LIMITS_ARGS(X)                                        \
  X(upload_slots,              std::uint16_t, "uploadSlots")              \
  X(download_slots,            std::uint16_t, "downloadSlots")            \
  X(upload_speed_limit_kbps,   std::uint32_t, "uploadSpeedLimitKbps")     \
  X(download_speed_limit_kbps, std::uint32_t, "downloadSpeedLimitKbps")
// clang-format on

CV_COMMAND_ARGS(PrivacyArgs, CV_PRIVACY_ARGS)
CV_COMMAND_ARGS(DownloadDirsArgs, CV_DOWNLOAD_DIRS_ARGS)
CV_COMMAND_ARGS(SoulseekLimitsArgs, CV_SOULSEEK_LIMITS_ARGS)

cv::Result<slsk::SlskStatus> slsk_setup(const AppHandle& app);
cv::Result<slsk::SlskStatus> slsk_status(const AppHandle& app);
// A start overtaken by a stop kills the daemon it has just spawned instead of recording it.
cv::Status slsk_stop(const AppHandle& app);

// Checks the credentials before it looks the state up, so it takes no state from the
// dispatcher.
cv::Status slsk_set_credentials(const AppHandle& app, CredentialsArgs args);
// Missing share folders are created at a daemon start, except while sharing is paused.
cv::Status slsk_set_share_folders(const AppHandle& app, AppState& state, FoldersArgs args);
cv::Status set_privacy(const AppHandle& app, AppState& state, PrivacyArgs args);
cv::Status set_download_dirs(const AppHandle& app, AppState& state, DownloadDirsArgs args);
cv::Status set_soulseek_limits(const AppHandle& app, AppState& state, SoulseekLimitsArgs args);

cv::Result<wire::UpdateRecord> slskd_update_check(AppState& state);
cv::Result<std::string> slskd_update_install(const AppHandle& app, AppState& state);

}  // namespace corvane
