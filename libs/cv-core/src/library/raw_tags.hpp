#pragma once
// The tags of a file as bytes, by file kind: where each lies, every item each holds (for
// the save's loss check), and the splices that set fields on the primary tag and on the
// secondary tags the file holds (an ID3v1, APE or RIFF INFO tag says the same as the
// primary for the fields set, or no longer holds them).

#include <taglib/tfile.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "file_bytes.hpp"
#include "file_kind.hpp"
#include "tag_edits.hpp"

namespace cv::core::library::detail {

// Every item of the tags the writer edits as bytes, sorted. `file` is the TagLib view of the
// same file (Ogg comments are read as its packets).
Result<std::vector<RawItem>> raw_items(Kind kind, const FileBytes& bytes, TagLib::File& file);

// What a new primary tag starts from when the file has none: the items of the tag a reader
// takes instead, rendered as the primary kind's whole tag (an ID3v2 tag, a Vorbis comment,
// an APE tag); nothing for an empty tag.
using NewPrimary = std::function<std::optional<std::string>()>;

struct TagEdit {
  std::vector<Splice> splices;
  // Ogg: the comment packet's index and its new content, which TagLib pages.
  std::optional<std::pair<unsigned, std::string>> packet;
  std::vector<std::string_view> tags;  // the names of the tags edited
};

// The edit of the fields in the file. Failures say what cannot be walked or made ("the MP4
// atoms could not be read whole").
Result<TagEdit> plan_tag_edit(Kind kind, const FileBytes& bytes, TagLib::File& file,
                              const std::vector<FieldEdit>& edits, const NewPrimary& new_primary);

// The size of the ID3v2 tag at the start of the file (header, body, footer), or 0.
std::uint64_t front_id3v2_size(const FileBytes& file);

struct FlacBlock {
  unsigned type = 0;
  std::uint64_t offset = 0;  // of its data
  std::uint32_t size = 0;
};

// The metadata blocks after "fLaC" (behind an ID3v2 tag in front, if any), and where the
// audio begins. Failures say which part is not where its lengths put it.
struct FlacLayout {
  std::vector<FlacBlock> blocks;
  std::uint64_t audio = 0;
};
Result<FlacLayout> flac_blocks(const FileBytes& file);

// The bytes of the file's ID3v2 tag, where the kind keeps it: in front, or as a RIFF chunk.
std::optional<std::string> id3v2_tag_bytes(Kind kind, const FileBytes& bytes);

// ADTS streams without an ID3v2 tag keep their tags in APE, at the end: an ID3v2 tag in
// front of one hides the stream from readers that look for ADTS at the start.
bool ape_is_primary(Kind kind, const FileBytes& bytes);

}  // namespace cv::core::library::detail
