#pragma once
// The Unicode text rules the queries need: white space, trimming and case mapping.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv::core::db::detail {

bool is_unicode_space(char32_t c);
// Trims Unicode white space at both ends.
std::string_view trim_unicode(std::string_view text);
// Full case mappings (ß upper-cases to SS, İ lower-cases to i + combining dot).
std::string to_lower_full(std::string_view text);
std::string to_upper_full(std::string_view text);
std::string ascii_lower(std::string_view text);

// "7d": the time that many days before `now`. Nothing when the value is no day span; an
// empty inner value when the span is beyond the 64-bit range (it cannot name a time).
std::optional<std::optional<std::int64_t>> days_back_cutoff(std::string_view value,
                                                            std::int64_t now);
// A decimal signed 64-bit integer: an optional single '+' or '-' and ASCII digits.
std::optional<std::int64_t> parse_i64(std::string_view text);
// LIKE's wildcards and the escape character itself, escaped with '\'.
std::string escape_like(std::string_view text);

// Decodes one UTF-8 character at `pos`, advancing it; an invalid byte decodes as itself
// (a value above U+10FFFF, so it matches no class).
char32_t next_char(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t c);

}  // namespace cv::core::db::detail
