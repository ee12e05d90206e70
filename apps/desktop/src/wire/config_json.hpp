#pragma once
// The settings as the page receives them: the answer of get_config.

#include "cv/base/error.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/config/app_config.hpp"
#include "wire/record_json.hpp"

namespace corvane::wire {

// One object with the keys of config.toml in record order, every section nested; unlike
// the file every key is written (absent optional values as null). The secrets (Soulseek
// password, Last.fm API secret and session key, outside daemon's key) are always null, so
// they never reach the page; a view asks for a secret again to change it. Fails, writing
// nothing, with "path contains invalid UTF-8 characters".
cv::Status write_config_json(cv::json::Writer& out, const cv::core::config::AppConfig& config);

}  // namespace corvane::wire

// The settings as a command's answer (wire/answer_json.hpp).
template <>
struct corvane::wire::JsonWriter<cv::core::config::AppConfig> {
  static cv::Status write(cv::json::Writer& w, const cv::core::config::AppConfig& config) {
    return write_config_json(w, config);
  }
};
