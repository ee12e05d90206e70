#pragma once
// TagLib's strings in UTF-8 under the one UTF-8 rule (cv/base/utf8.hpp). TagLib keeps UTF-16
// code units; its own converter gives nothing at all for a text with one lone surrogate,
// where this gives U+FFFD in its place and keeps the rest.

#include <taglib/tstring.h>

#include <string>

namespace cv::core::library::detail {

std::string to_utf8(const TagLib::String& s);

}  // namespace cv::core::library::detail
