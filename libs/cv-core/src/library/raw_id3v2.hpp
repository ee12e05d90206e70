#pragma once
// ID3v2 tags as bytes: the frames a tag holds, each as it was stored, and tags made again
// from such frames. A save keeps every frame it was not asked to change byte for byte, in
// the tag's own version, rather than what TagLib parsed of it: TagLib re-renders frames it
// reads in part (a PRIV frame without its terminator), as empty (UTF-16 without a byte-order
// mark) or not at all (the date and volume frames of 2.2 and 2.3).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tag_edits.hpp"

namespace cv::core::library::detail {

struct Id3Frame {
  // As stored: three bytes in 2.2, four after (iTunes wrote 2.2 ids ending in a zero byte
  // into 2.3 tags).
  std::string id;
  std::string flags;  // the two flag bytes of 2.3 and 2.4; empty in 2.2
  std::string body;   // with the tag-wide unsynchronisation of 2.2 and 2.3 undone
  bool operator==(const Id3Frame&) const = default;
};

struct Id3Tag {
  unsigned version = 4;                    // the major version: 2, 3 or 4
  std::size_t size = 0;                    // on disk: header, body and footer
  std::vector<Id3Frame> frames;            // the frames that hold data, in order
  std::optional<std::size_t> first_empty;  // offset of the first frame of size zero
  // Why the tag cannot be walked to its end; `frames` then holds those before the fault.
  std::optional<std::string> problem;
};

// Walks a whole tag (header first) as TagLib's reader does, including the ways writers got
// sizes and ids wrong that it accepts. Frames stop at padding or at bytes that are no frame.
Id3Tag parse_id3v2(std::string_view tag);

// A tag of the version with these frames: no unsynchronisation, extended header or footer,
// padded with zero bytes to `at_least` bytes, or `grow_padding` bytes beyond the frames when
// they need more. Nothing when a size does not fit the version's fields.
std::optional<std::string> render_id3v2(unsigned version, const std::vector<Id3Frame>& frames,
                                        std::size_t at_least, std::size_t grow_padding);

// The values of a text frame (id "T..."; a TXXX frame's description first) as UTF-8, or
// nothing when its content cannot be read (compressed, encrypted, unknown encoding). UTF-16
// without a byte-order mark is read in the byte order its zero bytes show.
std::optional<std::vector<std::string>> id3_texts(unsigned version, const Id3Frame& frame);

// A text frame of the version holding the text: Latin-1 when it is ASCII, else UTF-8 in
// 2.4 and UTF-16 with a byte-order mark before, the encodings each version allows.
Id3Frame id3_text_frame(unsigned version, std::string_view id, std::string_view utf8);

// The frame's key as the loss check and the edits compare frames: its id as stored, and for
// a user text frame "TXXX:" (2.2: "TXX:") and its description in upper case.
std::string id3_item_key(unsigned version, const Id3Frame& frame);

// Sets each field in the tag's own version on the place of its first frame and removes the
// other frames of its kind (a date also the 2.3 and 2.2 year, date and time frames, an album
// artist also the user text frames readers take one from).
void edit_id3v2(Id3Tag& tag, const std::vector<FieldEdit>& edits);

}  // namespace cv::core::library::detail
