#pragma once
// Vorbis comments as bytes: the vendor text, each field as stored ("NAME=value") in its
// order, and what follows the fields (the framing bit of Vorbis, the padding of Opus).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tag_edits.hpp"

namespace cv::core::library::detail {

struct VorbisComment {
  std::string vendor;
  std::vector<std::string> fields;
  std::string tail;
};

// Nothing when the comment cannot be read whole; `problem` then says why ("" when its sizes
// are wrong, else ": a field runs past its end" and the like).
std::optional<VorbisComment> parse_vorbis(std::string_view data, std::string* problem = nullptr);

std::string render_vorbis(const VorbisComment& comment);

// A field's name in upper case, as readers compare names.
std::string vorbis_field_name(std::string_view field);

// Sets each field on its first field and removes the others under its names.
void edit_vorbis(VorbisComment& comment, const std::vector<FieldEdit>& edits);

}  // namespace cv::core::library::detail
