#pragma once
// APE tags as bytes: found where readers look for them (at the end of the file, before an
// ID3v1 tag and a Lyrics3v2 block), their items kept as stored and in their order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.hpp"
#include "tag_edits.hpp"

namespace cv::core::library::detail {

struct ApeItem {
  std::string key;  // as stored; readers compare keys without regard to case
  std::uint32_t flags = 0;
  std::string value;
};

struct ApeTag {
  std::uint64_t offset = 0;  // in the file: its header, or its first item when it has none
  std::uint64_t size = 0;    // from there to the end of its footer
  std::uint32_t version = 2000;
  std::uint32_t flags = 0;  // the footer's
  bool has_header = false;
  std::vector<ApeItem> items;
  // Why the items cannot be read whole (": an item runs past its end"; empty when the sizes
  // themselves are wrong); `items` then holds those read.
  std::optional<std::string> problem;
};

// The APE tag of the file: its footer ends where an ID3v1 tag begins (or at the end), or,
// when `past_lyrics`, also where a Lyrics3v2 block in front of the ID3v1 tag begins.
std::optional<ApeTag> find_ape(const FileBytes& file, bool past_lyrics);

// Where an APE tag would end: before the ID3v1 tag, if the file has one.
std::uint64_t ape_tag_end(const FileBytes& file);

// A whole tag as bytes (header, items, footer), e.g. one TagLib made.
std::optional<ApeTag> parse_ape(std::string_view tag);

std::string render_ape(const ApeTag& tag);

// Sets each field on its first item and removes the others under its keys; a field the tag
// holds no item of is added only when `add_missing`.
void edit_ape(ApeTag& tag, const std::vector<FieldEdit>& edits, bool add_missing);

}  // namespace cv::core::library::detail
