// The text of TagLib's strings in UTF-8, and the MIME types pictures name.
#include "tag_read_parts.hpp"

namespace cv::core::library::detail {

std::string to_utf8(const TagLib::String& s) {
  // Most keys and values are ASCII, which TagLib's converter takes the long way.
  std::string out;
  out.reserve(s.size());
  for (const wchar_t c : s) {
    if (static_cast<std::uint32_t>(c) >= 0x80) return s.to8Bit(true);
    out.push_back(static_cast<char>(c));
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
