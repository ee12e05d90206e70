// The strict JSON reader on any bytes: it answers a value or a failure, and what it accepts
// the writer writes back as text it reads as the same value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cv/base/json.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The options callers use, and a shallow limit with repeated names let through.
  const cv::json::ParseOptions choices[] = {
      {}, {.max_depth = 4, .refuse_duplicate_keys = false}, {.max_depth = 0}};
  for (const cv::json::ParseOptions& options : choices) {
    auto value = cv::json::parse_strict(text, options);
    if (!value) continue;
    const std::string written = cv::json::to_text(*value);
    auto again = cv::json::parse_strict(written, options);
    CV_FUZZ_CHECK(again.has_value());
    CV_FUZZ_CHECK(*again == *value);
    CV_FUZZ_CHECK(cv::json::to_text(*again) == written);
    (void)cv::json::describe(*value);
  }
  return 0;
}
