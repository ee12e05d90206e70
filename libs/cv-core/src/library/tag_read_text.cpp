// The text of TagLib's strings in UTF-8, and the MIME types pictures name.
#include "cv/base/utf8.hpp"
#include "tag_read_parts.hpp"
#include "taglib_text.hpp"

namespace cv::core::library::detail {

std::string to_utf8(const TagLib::String& s) {
  std::string out;
  out.reserve(s.size());
  for (auto it = s.begin(); it != s.end(); ++it) {
    const auto unit = static_cast<char32_t>(*it);
    // Most keys and values are ASCII.
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    char32_t cp = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && it + 1 != s.end()) {
      const auto low = static_cast<char32_t>(*(it + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++it;
      }
    }
    cv::utf8::append(out, cp);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

std::optional<std::string> mime_text(std::string m) {
  if (m.empty()) return std::nullopt;
  if (m == "image/jpg") return std::string("image/jpeg");
  return m;
}

std::optional<std::string> mime_text(const TagLib::String& mime) {
  return mime_text(to_utf8(mime));
}

}  // namespace cv::core::library::detail
