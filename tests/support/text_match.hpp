#pragma once
// Texts compared where part of them is the system's own wording (a transport's reason, a
// parser's message), which differs from one machine to another.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace cv::test {

// Whether `text` reads as `pattern`, in which each "…" stands for any text, none included.
inline ::testing::AssertionResult reads_as(std::string_view text, std::string_view pattern) {
  constexpr std::string_view kAny = "…";
  std::size_t at = 0;
  std::size_t from = 0;
  bool first = true;
  for (;;) {
    const std::size_t gap = pattern.find(kAny, from);
    const std::string_view piece =
        pattern.substr(from, gap == std::string_view::npos ? std::string_view::npos : gap - from);
    if (gap == std::string_view::npos) {
      // The last piece ends the text (and, with no gap at all, is the whole of it).
      const bool fits =
          first ? text == piece : text.size() >= at + piece.size() && text.ends_with(piece);
      if (fits) return ::testing::AssertionSuccess();
      break;
    }
    const std::size_t found =
        first ? (text.starts_with(piece) ? 0 : std::string_view::npos) : text.find(piece, at);
    if (found == std::string_view::npos) break;
    at = found + piece.size();
    from = gap + kAny.size();
    first = false;
  }
  return ::testing::AssertionFailure()
         << "\"" << std::string(text) << "\" does not read as \"" << std::string(pattern) << "\"";
}

}  // namespace cv::test
