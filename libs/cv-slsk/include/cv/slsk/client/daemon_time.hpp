#pragma once
// The daemon's times: ISO-8601 texts, UTC, with or without a zone marker.

#include <cstdint>
#include <optional>
#include <string_view>

namespace cv::slsk {

// "2026-12-16T12:39:31.1234567", "…Z" or "…+01:00" as milliseconds since the Unix epoch;
// a text without zone is UTC, as the daemon stores its times. None when it does not read.
std::optional<std::int64_t> parse_daemon_time_ms(std::string_view text);

}  // namespace cv::slsk
