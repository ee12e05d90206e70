#pragma once
// Whether TagLib read a file's tags whole, told by walking the raw tag structures and
// comparing with what it parsed; and every item a file's tags hold, to tell what a save
// dropped. TagLib stops at the first frame or field it cannot parse and saves only what it
// kept, so a save over a partly read tag would silently lose the rest.

#include <taglib/tfile.h>
#include <taglib/tiostream.h>

#include <optional>
#include <string>
#include <vector>

#include "file_bytes.hpp"
#include "file_kind.hpp"

namespace cv::core::library::detail {

// What TagLib left unread of the tags of `file`, whose bytes are `bytes`; nothing when it
// read every tag whole.
std::optional<std::string> unread_tag_data(Kind kind, TagLib::File& file, const FileBytes& bytes);

// A whole ID3v2 tag (header first) rebuilt without its frames of size zero, which stop
// TagLib's reader before the good frames after them; nothing when it has none.
std::optional<TagLib::ByteVector> id3v2_without_empty_frames(const TagLib::ByteVector& tag);

// One item of one tag: which tag, its key and its value ("" for items compared by key only).
struct TagItem {
  std::string tag;
  std::string key;
  std::string value;
  bool operator==(const TagItem&) const = default;
  auto operator<=>(const TagItem&) const = default;
};

// Every item the file's tags hold, sorted. ID3v2 frames also appear by frame id (key
// "frame:ID"), pictures by size and leading bytes.
std::vector<TagItem> tag_items(Kind kind, TagLib::File& file);

}  // namespace cv::core::library::detail
