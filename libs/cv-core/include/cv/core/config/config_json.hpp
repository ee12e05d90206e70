#pragma once
// The JSON form of the settings sent to the user interface.

#include "cv/base/error.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/config/app_config.hpp"

namespace cv::core::config {

// One object with the keys of config.toml in record order, every section nested; unlike
// the file every key is written (absent optional values as null). The secrets (Soulseek
// password, Last.fm API secret and session key, outside daemon's key) are always null, so
// they never reach the page; a view asks for a secret again to change it. Fails, writing
// nothing, with "path contains invalid UTF-8 characters".
Status write_config_json(cv::json::Writer& out, const AppConfig& config);

}  // namespace cv::core::config
