#pragma once
// Small Unicode helpers over UTF-8 text.

#include <string>
#include <string_view>

namespace cv::unicode {

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes White_Space characters from both ends, as the UTF-8 rule reads them
// (cv/base/utf8.hpp): bytes that are no character are never trimmed.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// The text in Unicode normalisation form C (composed: "é" as one character) or D
// (decomposed: "e" and a combining accent), as macOS names files. Invalid UTF-8 comes back
// unchanged.
std::string to_nfc(std::string_view text);
std::string to_nfd(std::string_view text);

}  // namespace cv::unicode
