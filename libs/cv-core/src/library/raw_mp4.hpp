#pragma once
// MP4 item lists as bytes: each item (a child atom of moov/udta/meta/ilst) kept as stored.
// TagLib reads some atoms in a type of its own and writes them back so ("stik" stored in
// two bytes comes back as one byte 0), and writes the whole list from what it read; here
// only the edited atoms are made anew.

#include <optional>
#include <string>
#include <vector>

#include "cv/base/error.hpp"
#include "file_bytes.hpp"
#include "tag_edits.hpp"

namespace cv::core::library::detail {

// The file's items in their order, each atom whole; empty when it has no item list.
// Fails when the atoms on the way cannot be walked.
Result<std::vector<std::string>> mp4_items(const FileBytes& file);

// The splices that set the fields in the file's item list (made when it has none): the
// list keeps its place, growing into the free atoms beside it; where it grows past them,
// the sizes of its parents and the chunk offsets behind it follow.
Result<std::vector<Splice>> edit_mp4(const FileBytes& file, const std::vector<FieldEdit>& edits);

}  // namespace cv::core::library::detail
