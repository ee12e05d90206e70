#pragma once
// UTF-8 under one rule for every reader, writer, trim and case step: a character is the
// shortest form of a code point up to U+10FFFF that is no surrogate. Overlong forms,
// surrogates (U+D800 to U+DFFF), values above U+10FFFF, continuation bytes without a lead and
// sequences cut short are no characters, wherever the text comes from.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cv::utf8 {

// U+FFFD, which stands in for each byte that is no part of a character.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

namespace detail {

// What a lead byte starts: the sequence's length (0 for a byte that starts none) and the
// range of its second byte, which is what refuses overlong forms (after E0 and F0),
// surrogates (after ED) and values past U+10FFFF (after F4).
struct Lead {
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
};

inline Lead lead_of(unsigned char b0) {
  if (b0 < 0x80) return {1};
  if (b0 >= 0xC2 && b0 <= 0xDF) return {2};
  if (b0 >= 0xE0 && b0 <= 0xEF)
    return {3, static_cast<unsigned char>(b0 == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(b0 == 0xED ? 0x9F : 0xBF)};
  if (b0 >= 0xF0 && b0 <= 0xF4)
    return {4, static_cast<unsigned char>(b0 == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(b0 == 0xF4 ? 0x8F : 0xBF)};
  return {};
}

}  // namespace detail

// The length (1 to 4) of the character at text[at], with its code point in `cp`; 0 when the
// bytes there are no character. Inline: the JSON writer asks it of every non-ASCII byte.
inline std::size_t decode(std::string_view text, std::size_t at, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  const detail::Lead lead = detail::lead_of(b0);
  const std::size_t n = lead.length;
  if (n == 0 || text.size() - at < n) return 0;
  const unsigned char b1 = byte(1);
  if (b1 < lead.lo || b1 > lead.hi) return 0;
  char32_t c = b0 & (0x7F >> n);
  c = (c << 6) | (b1 & 0x3F);
  for (std::size_t k = 2; k < n; ++k) {
    const unsigned char b = byte(k);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  cp = c;
  return n;
}

// Where text stops being valid: the offset of the first byte that begins no character, how
// many bytes from there could still begin one (1 to 3: the sequence's valid prefix, ended by
// a byte that cannot follow it or by the text's end) and whether the text's end cut it short.
struct Fault {
  std::size_t at = 0;
  std::size_t length = 1;
  bool truncated = false;
};
std::optional<Fault> first_fault(std::string_view text);

bool is_valid(std::string_view text);

// The text with each byte that is no part of a character replaced by U+FFFD.
std::string sanitize(std::string_view text);

// Appends the code point in UTF-8; a surrogate or a value above U+10FFFF appends U+FFFD.
void append(std::string& out, char32_t cp);

// The start of the character that holds text[at], or `at` when no valid character spans it
// (a byte that is no part of one stands alone): where a cut at `at` may go without splitting
// a character. `at` past the end is the end.
std::size_t floor_boundary(std::string_view text, std::size_t at);
// The end of the character that holds text[at], or `at` when none spans it from before; `at`
// past the end is the end.
std::size_t ceil_boundary(std::string_view text, std::size_t at);

// How many bytes the first `count` characters take (a byte that is no part of one counts as
// one); the whole text when it has no more.
std::size_t prefix_bytes(std::string_view text, std::size_t count);

}  // namespace cv::utf8
