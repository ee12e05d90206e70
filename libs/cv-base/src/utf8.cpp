/*
 * Checks, repairs, encodes and measures UTF-8 text on top of decode, whose result of 0 means that
 * no valid character begins at that offset. Validation stops at the first such place, while
 * sanitize and prefix_bytes step over one byte and go on. The boundary functions move an offset
 * out of the middle of a character.
 */
#include "cv/base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace cv::utf8 {

namespace {

// Names and tags are mostly ASCII: the length of the run of it at the start, eight bytes at
// a time.
std::size_t ascii_run(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A set high bit marks a non-ASCII byte somewhere in the word, whatever the byte order; the
    // byte loop below then finds where. It also handles a tail shorter than eight bytes.
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The bytes at `at` that could still begin a character, and whether the text ended within
// them; `at` begins no character.
Fault fault_at(std::string_view text, std::size_t at) {
  const detail::Lead lead = detail::lead_of(static_cast<unsigned char>(text[at]));
  for (std::size_t good = 1; good < lead.length; ++good) {
    if (at + good >= text.size()) return {at, good, true};
    const auto b = static_cast<unsigned char>(text[at + good]);
    // The second byte has a range that depends on the lead; later ones need only be continuation
    // bytes. A three-byte lead with one fitting byte and then the end of the text gives {at, 2,
    // true}; with "a" there instead, {at, 2, false}.
    const bool fits = good == 1 ? b >= lead.lo && b <= lead.hi : is_continuation(b);
    if (!fits) return {at, good, false};
  }
  return {at, 1, false};
}

}  // namespace

std::optional<Fault> first_fault(std::string_view text) {
  std::size_t i = ascii_run(text);
  while (i < text.size()) {
    char32_t cp = 0;
    const std::size_t n = decode(text, i, cp);
    if (n == 0) return fault_at(text, i);
    i += n;
  }
  return std::nullopt;
}

bool is_valid(std::string_view text) {
  return !first_fault(text);
}

std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = decode(text, i, cp);
    if (n == 0) {
      out += kReplacement;
      // Each bad byte gets its own replacement, so a character cut off after two bytes yields two.
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

void append(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    out += kReplacement;
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives C3 from its top bits (3) and A9 from its low six (29 hex).
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t floor_boundary(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  if (!is_continuation(static_cast<unsigned char>(text[at]))) return at;
  // A character is at most four bytes: its lead is at most three back.
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    const std::size_t start = at - back;
    if (is_continuation(static_cast<unsigned char>(text[start]))) continue;
    char32_t cp = 0;
    const std::size_t n = decode(text, start, cp);
    // The character found must extend past the offset to contain it; otherwise the byte there is
    // stray and counts as its own boundary.
    return n > back ? start : at;
  }
  return at;
}

std::size_t ceil_boundary(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  const std::size_t start = floor_boundary(text, at);
  if (start == at) return at;
  char32_t cp = 0;
  // The start lies before the offset only if a character was decoded there, so this length is not
  // 0.
  return start + decode(text, start, cp);
}

std::size_t prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; seen < count && i < text.size(); ++seen) {
    char32_t cp = 0;
    const std::size_t n = decode(text, i, cp);
    // A malformed byte counts as one character, which also keeps the loop advancing.
    i += n == 0 ? 1 : n;
  }
  return i;
}

}  // namespace cv::utf8
