#pragma once
// Reading one value out of a written slskd.yml without a YAML reader, as a test checks a line.

#include <optional>
#include <string>
#include <string_view>

#include "cv/base/unicode.hpp"

namespace cv::test {

// The value after the first ":" of the first line that, after leading white space, begins
// with `key`; trimmed of white space and double quotes.
inline std::optional<std::string> yaml_line_value(std::string_view text, std::string_view key) {
  while (true) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (cv::unicode::trim_white_space_start(line).starts_with(key)) {
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string_view value = cv::unicode::trim_white_space(line.substr(colon + 1));
      while (value.starts_with('"')) value.remove_prefix(1);
      while (value.ends_with('"')) value.remove_suffix(1);
      return std::string(value);
    }
    if (end == std::string_view::npos) return std::nullopt;
    text.remove_prefix(end + 1);
  }
}

}  // namespace cv::test
