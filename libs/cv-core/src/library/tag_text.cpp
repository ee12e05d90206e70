// How item texts become numbers: track and disc numbers, ReplayGain gains and peaks, years.
#include <charconv>
#include <cstdlib>
#include <string>

#include "cv/base/unicode.hpp"
#include "cv/core/library/file_tags.hpp"

namespace cv::core::library {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The whole text as a finite decimal number, in the C locale's form.
std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // from_chars refuses a leading '+', which the usual float grammar allows.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::uint32_t> parse_tag_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> parse_position_number(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return parse_tag_number(text);
  std::string_view total = text.substr(slash + 1);
  if (!total.empty() && !parse_tag_number(total)) return std::nullopt;
  return parse_tag_number(text.substr(0, slash));
}

std::optional<double> parse_gain_text(std::string_view text) {
  text = unicode::trim_white_space(text);
  while (text.size() >= 2 && text.substr(text.size() - 2) == "dB") text.remove_suffix(2);
  text = unicode::trim_white_space(text);
  std::string dotted(text);
  for (char& c : dotted)
    if (c == ',') c = '.';
  return parse_decimal(dotted);
}

std::optional<double> parse_peak_text(std::string_view text) {
  return parse_decimal(unicode::trim_white_space(text));
}

std::optional<std::uint32_t> year_of_date_text(std::string_view text) {
  text = unicode::trim_white_space(text);
  // Lenient ISO 8601: four-digit year, then optionally -MM, -DD and a time part. A note after
  // white space is no part of the date ("2001-03-18 (recorded)").
  if (text.size() < 4) return std::nullopt;
  for (int i = 0; i < 4; ++i)
    if (!is_digit(text[i])) return std::nullopt;
  const auto year = static_cast<std::uint32_t>((text[0] - '0') * 1000 + (text[1] - '0') * 100 +
                                               (text[2] - '0') * 10 + (text[3] - '0'));
  std::string_view rest = text.substr(4);
  auto ends = [&] { return rest.empty() || rest.front() == ' ' || rest.front() == '\t'; };
  if (ends()) return year;
  auto two_digits = [&](std::string_view s, int lo, int hi) {
    if (s.size() < 2 || !is_digit(s[0]) || !is_digit(s[1])) return false;
    int v = (s[0] - '0') * 10 + (s[1] - '0');
    return v >= lo && v <= hi;
  };
  if (rest.front() != '-') return std::nullopt;
  rest.remove_prefix(1);
  if (!two_digits(rest, 1, 12)) return std::nullopt;
  rest.remove_prefix(2);
  if (ends()) return year;
  if (rest.front() != '-') return std::nullopt;
  rest.remove_prefix(1);
  if (!two_digits(rest, 1, 31)) return std::nullopt;
  rest.remove_prefix(2);
  if (ends()) return year;
  // A time follows: "T", then hours (the rest is not checked further).
  if (rest.front() != 'T') return std::nullopt;
  rest.remove_prefix(1);
  if (!two_digits(rest, 0, 23)) return std::nullopt;
  return year;
}

}  // namespace cv::core::library
