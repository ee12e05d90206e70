#pragma once
// TagLib reads ID3v2 text in UTF-16 without a byte-order mark (which old Windows taggers
// wrote) as empty; such frames take their text from their bytes.

#include <taglib/id3v2tag.h>

#include <functional>
#include <optional>
#include <string>

#include "file_bytes.hpp"
#include "file_kind.hpp"

namespace cv::core::library::detail {

// `tag` is TagLib's reading of the whole ID3v2 tag that `bytes` gives, which is asked only
// when a text frame read as empty: a tag without one costs nothing.
void read_bomless_utf16(TagLib::ID3v2::Tag& tag,
                        const std::function<std::optional<std::string>()>& bytes);

// The same for the file's own ID3v2 tag (the one in front, or the RIFF chunk).
void read_bomless_utf16(Kind kind, const FileBytes& file, TagLib::ID3v2::Tag& tag);

}  // namespace cv::core::library::detail
