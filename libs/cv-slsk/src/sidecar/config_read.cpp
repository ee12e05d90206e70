/*
 * Follows nested map keys through YAML text to one scalar, giving nullopt if parsing or a step
 * fails.
 */
#include "cv/slsk/sidecar/config_read.hpp"

#include <yaml-cpp/yaml.h>

namespace cv::slsk {

std::optional<std::string> slskd_config_value(std::string_view yaml,
                                              std::initializer_list<std::string_view> keys) {
  try {
    YAML::Node node = YAML::Load(std::string(yaml));
    for (std::string_view key : keys) {
      if (!node.IsMap()) return std::nullopt;
      YAML::Node next = node[std::string(key)];
      if (!next) return std::nullopt;
      // Plain assignment would overwrite the parent node's content; reset only repoints the
      // handle.
      node.reset(next);
    }
    // A key present without a value gives an empty string, not nullopt.
    if (node.IsNull()) return std::string();
    if (!node.IsScalar()) return std::nullopt;
    return node.as<std::string>();
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

}  // namespace cv::slsk
