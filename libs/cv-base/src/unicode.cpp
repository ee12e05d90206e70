/*
 * Trims Unicode white space from UTF-8 text and converts text to composed or decomposed normal
 * form. Trimming returns views into the caller's bytes, so they must outlive the result, while
 * normalizing returns a new string. Malformed bytes are never treated as white space and never
 * altered.
 */
#include "cv/base/unicode.hpp"

#include "cv/base/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace cv::unicode {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // The character that ends there, if one does.
    const size_t start = utf8::floor_boundary(text, end - 1);
    char32_t c = 0;
    // The decoded character must reach exactly to end, so a stray byte stops the trim. For "a"
    // followed by E3 80 80, end is 4 and start is 1; decode gives 3 bytes of U+3000, and end
    // becomes 1.
    if (utf8::decode(text, start, c) != end - start || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space_start(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    const size_t n = utf8::decode(text, begin, c);
    if (!n || !is_white_space(c)) break;
    begin += n;
  }
  return text.substr(begin);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

namespace {

std::string normalized(std::string_view text, bool composed) {
  // Plain ASCII is the same in every form.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  // ICU would turn malformed bytes into U+FFFD, so such text is returned as it is.
  if (!utf8::is_valid(text)) return std::string(text);
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* form =
      composed ? icu::Normalizer2::getNFCInstance(err) : icu::Normalizer2::getNFDInstance(err);
  if (U_FAILURE(err)) return std::string(text);
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // Composing "e" with U+0301, three bytes in UTF-8, gives the two bytes C3 A9; decomposing goes
  // the other way.
  const icu::UnicodeString out = form->normalize(in, err);
  if (U_FAILURE(err)) return std::string(text);
  std::string bytes;
  out.toUTF8String(bytes);
  return bytes;
}

}  // namespace

std::string to_nfc(std::string_view text) {
  return normalized(text, true);
}

std::string to_nfd(std::string_view text) {
  return normalized(text, false);
}

}  // namespace cv::unicode
