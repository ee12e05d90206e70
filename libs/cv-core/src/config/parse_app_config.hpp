#pragma once
// Turning a parsed TOML document into the settings record (toml++ stays in this module).

#include <toml++/toml.h>

#include "cv/base/error.hpp"
#include "cv/core/config/app_config.hpp"

namespace cv::core::config {

// Absent keys take their section's default; unknown keys are skipped; a wrong type or an
// out-of-range number fails with a text that names the key.
Result<AppConfig> parse_app_config(const toml::table& document);

}  // namespace cv::core::config
