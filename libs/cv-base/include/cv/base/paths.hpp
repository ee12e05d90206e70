#pragma once
// The user's configuration and data folders, each with "Corvane" below it.

#include <filesystem>

namespace cv::paths {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; empty when neither is known.
std::filesystem::path user_config_dir();
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither is known.
std::filesystem::path user_data_dir();

// "Corvane" below the user's configuration folder, or "./Corvane" when there is none.
std::filesystem::path app_config_dir();
// "Corvane" below the user's data folder, or "./Corvane" when there is none.
std::filesystem::path app_data_dir();

}  // namespace cv::paths
