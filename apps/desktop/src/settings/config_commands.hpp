#pragma once
// The configuration's own commands.

#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "cv/base/error.hpp"
#include "cv/core/config/app_config.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/config_json.hpp"

namespace corvane {

// clang-format off
#define CV_MUSIC_FOLDERS_ARGS(X) X(folders, std::vector<std::string>, "folders")
// clang-format on
CV_COMMAND_ARGS(MusicFoldersArgs, CV_MUSIC_FOLDERS_ARGS)

cv::Result<cv::core::config::AppConfig> get_config(AppState& state);
cv::Result<std::string> get_app_version();
cv::Status set_music_folders(const AppHandle& app, AppState& state, MusicFoldersArgs args);

}  // namespace corvane
