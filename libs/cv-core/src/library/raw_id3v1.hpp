#pragma once
// ID3v1 tags as bytes: the 128 bytes at the end of a file, in fields of fixed widths.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_bytes.hpp"
#include "tag_edits.hpp"

namespace cv::core::library::detail {

// Where the file's ID3v1 tag begins: its last 128 bytes, when they start with "TAG".
std::optional<std::uint64_t> id3v1_offset(const FileBytes& file);

// The fields by name ("title", "artist", "album", "year", "comment", "track", "genre") and
// their bytes; a track only where the comment leaves room for it (ID3v1.1).
std::vector<std::pair<std::string, std::string>> id3v1_fields(std::string_view tag);

// Sets the edited fields the tag holds (those not blank): to the same text where it fits the
// field (Latin-1, within its width; a genre of the ID3v1 list, a year of four digits at most,
// a track number up to 255), else the field is cleared. Fields the tag does not hold stay
// blank.
void edit_id3v1(std::string& tag, const std::vector<FieldEdit>& edits);

}  // namespace cv::core::library::detail
