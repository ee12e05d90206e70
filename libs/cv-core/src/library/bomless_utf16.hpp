#pragma once
// TagLib reads ID3v2 text in UTF-16 without a byte-order mark (which old Windows taggers
// wrote) as empty; such frames take their text from their bytes.

#include <taglib/id3v2tag.h>

#include "file_bytes.hpp"
#include "file_kind.hpp"

namespace cv::core::library::detail {

// `tag` is TagLib's reading of the file's ID3v2 tag (the one in front, or the RIFF chunk).
// Costs nothing when no text frame read as empty.
void read_bomless_utf16(Kind kind, const FileBytes& file, TagLib::ID3v2::Tag& tag);

}  // namespace cv::core::library::detail
