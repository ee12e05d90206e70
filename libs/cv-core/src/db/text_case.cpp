/*
 * Decodes UTF-8 text one character at a time, maps its case and encodes it again, so malformed
 * input passes through byte for byte instead of failing. Both full-case functions run the same
 * loop: next_char advances the position, multi-character mappings are tried first, and map_simple
 * covers the rest. The only shared state is a locale handle made on first use. The other helpers
 * work on plain bytes: they parse integers and day spans, escape LIKE patterns and lower ASCII.
 */
#include "text_case.hpp"

#include "cv/base/unicode.hpp"
#include "cv/base/utf8.hpp"

#include <locale.h>
#include <wctype.h>

namespace cv::core::db::detail {

namespace {

// One past the last code point, U+10FFFF, so adding a byte cannot collide with a real character:
// byte 0xFF becomes 0x1100FF.
constexpr char32_t kInvalidBase = 0x110000;

// glibc's C.UTF-8 carries the Unicode simple case tables whatever the process locale.
locale_t unicode_locale() {
  // Made once, on the first non-ASCII mapping, and kept for the life of the process; a failed
  // creation is kept too, as null.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

// ASCII is mapped without the locale. Invalid bytes come back unchanged, as does all non-ASCII
// text when the locale could not be made.
char32_t map_simple(char32_t c, bool upper) {
  if (c < 0x80) {
    if (upper && c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (!upper && c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    return c;
  }
  if (c >= kInvalidBase) return c;
  const locale_t loc = unicode_locale();
  if (loc == static_cast<locale_t>(nullptr)) return c;
  const auto w = static_cast<wint_t>(c);
  return static_cast<char32_t>(upper ? towupper_l(w, loc) : towlower_l(w, loc));
}

// The unconditional multi-character upper-case mappings of Unicode's SpecialCasing.
const char* special_upper(char32_t c) {
  switch (c) {
    case 0x00DF:
      return "SS";
    case 0x0149:
      return "\xCA\xBCN";
    case 0x01F0:
      return "J\xCC\x8C";
    case 0x0390:
      return "\xCE\x99\xCC\x88\xCC\x81";
    case 0x03B0:
      return "\xCE\xA5\xCC\x88\xCC\x81";
    case 0x0587:
      return "\xD4\xB5\xD5\x92";
    case 0x1E96:
      return "H\xCC\xB1";
    case 0x1E97:
      return "T\xCC\x88";
    case 0x1E98:
      return "W\xCC\x8A";
    case 0x1E99:
      return "Y\xCC\x8A";
    case 0x1E9A:
      return "A\xCA\xBE";
    case 0xFB00:
      return "FF";
    case 0xFB01:
      return "FI";
    case 0xFB02:
      return "FL";
    case 0xFB03:
      return "FFI";
    case 0xFB04:
      return "FFL";
    case 0xFB05:
      return "ST";
    case 0xFB06:
      return "ST";
    default:
      return nullptr;
  }
}

}  // namespace

// Needs pos < s.size(), since a failed decode reads s[pos]. It always advances by at least one
// byte, which is what ends the callers' loops.
char32_t next_char(std::string_view s, size_t& pos) {
  char32_t c = 0;
  const size_t n = cv::utf8::decode(s, pos, c);
  if (n == 0) return kInvalidBase + static_cast<unsigned char>(s[pos++]);
  pos += n;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  // An invalid byte, decoded as itself, is written back as it was.
  if (c >= kInvalidBase)
    out.push_back(static_cast<char>(c - kInvalidBase));
  else
    cv::utf8::append(out, c);
}

bool is_unicode_space(char32_t c) {
  return cv::unicode::is_white_space(c);
}

std::string_view trim_unicode(std::string_view text) {
  return cv::unicode::trim_white_space(text);
}

std::optional<std::optional<std::int64_t>> days_back_cutoff(std::string_view value,
                                                            std::int64_t now) {
  if (value.empty() || value.back() != 'd') return std::nullopt;
  // With now = 1000000, "7d" gives 1000000 - 604800 = 395200. A bare "d" leaves no digits and is
  // no span; "-1d" lands a day after now.
  auto days = parse_i64(value.substr(0, value.size() - 1));
  if (!days) return std::nullopt;
  std::int64_t span = 0, cutoff = 0;
  if (__builtin_mul_overflow(*days, std::int64_t{86400}, &span) ||
      __builtin_sub_overflow(now, span, &cutoff))
    return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{cutoff};
}

std::string to_lower_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    // The simple mapping yields a single character, so the two-character result is written here.
    if (c == 0x0130) {
      out += "i\xCC\x87";
      continue;
    }
    append_utf8(out, map_simple(c, false));
  }
  return out;
}

std::string to_upper_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    // Asked before map_simple, which can only return one character and so could not turn ß into
    // SS.
    if (const char* special = special_upper(c)) {
      out += special;
      continue;
    }
    append_utf8(out, map_simple(c, true));
  }
  return out;
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate negatively so INT64_MIN parses.
  std::int64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const int d = ch - '0';
    // "-42" goes 0, -4, -42; without the sign the result is negated at the end.
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, d, &v)) return std::nullopt;
  }
  if (!negative) {
    // Unsigned 9223372036854775808 accumulates to exactly INT64_MIN, which has no positive
    // counterpart.
    if (v == INT64_MIN) return std::nullopt;
    v = -v;
  }
  return v;
}

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Going by bytes cannot split a character: UTF-8 continuation and lead bytes are all 0x80 or
    // above. "50%_a" becomes "50\%\_a", which needs ESCAPE '\' in the statement.
    if (ch == '\\' || ch == '%' || ch == '_') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace cv::core::db::detail
