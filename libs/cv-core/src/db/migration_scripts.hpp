#pragma once
// The migration scripts embedded by the build, each under its full name "V{n}__{name}".

#include <span>
#include <string_view>

namespace cv::core::db::detail {

struct EmbeddedScript {
  std::string_view full_name;
  std::string_view sql;
};

std::span<const EmbeddedScript> embedded_scripts();

}  // namespace cv::core::db::detail
