/*
 * Declares commands that read the configuration, give the application's version and save the music
 * folders; failures come back as cv::Result or cv::Status values.
 */
#pragma once
// The configuration's own commands.

#include <string>
#include <vector>

#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/core/config/app_config.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/config_json.hpp"

namespace corvane {

cv::Result<cv::core::config::AppConfig> get_config(AppState& state);
cv::Result<std::string> get_app_version();
cv::Status set_music_folders(const AppHandle& app, AppState& state, FoldersArgs args);

}  // namespace corvane
