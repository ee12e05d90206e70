#pragma once
// The scalar rule of the configuration writer, outside the library's API, for its tests.

#include <string>
#include <string_view>

namespace cv::slsk {

// One YAML scalar for a text, as slskd_config_to_yaml writes values: plain, single-quoted,
// double-quoted with escapes, or a literal block (for a text with a line break; the block's
// lines then follow at `indent` + 2 spaces). Invalid UTF-8 is written as U+FFFD.
std::string yaml_text_scalar(std::string_view text, int indent);

}  // namespace cv::slsk
