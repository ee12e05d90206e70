#pragma once
// RIFF files (WAV, little-endian) and their big-endian kin (AIFF) as chunks, and the items
// of a RIFF INFO list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_bytes.hpp"
#include "tag_edits.hpp"

namespace cv::core::library::detail {

struct Chunk {
  std::string id;
  std::uint64_t offset = 0;  // of its header
  std::uint32_t size = 0;    // of its data, without the pad byte
  std::uint64_t end() const { return offset + 8 + size + (size & 1); }
};

struct RiffChunks {
  bool big_endian = false;
  std::vector<Chunk> chunks;  // after the 12-byte file header, as far as they are whole
  bool whole = false;         // the chunks reach the end of the file
};

RiffChunks riff_chunks(const FileBytes& file, bool big_endian);

// A chunk with its header and, after data of odd size, its pad byte.
std::string render_chunk(std::string_view id, std::string_view data, bool big_endian);

// The items of a LIST chunk of type INFO (its data, "INFO" first), ids and data as stored;
// nothing when one does not fit the list.
std::optional<std::vector<std::pair<std::string, std::string>>> info_items(std::string_view data);

// "INFO" and the items, as a LIST chunk's data.
std::string render_info(const std::vector<std::pair<std::string, std::string>>& items);

// Sets the edited fields the list holds to the same text, NUL-terminated Latin-1 as RIFF
// keeps it; an item whose text has no Latin-1 form is removed. Fields it does not hold stay
// out.
void edit_info(std::vector<std::pair<std::string, std::string>>& items,
               const std::vector<FieldEdit>& edits);

}  // namespace cv::core::library::detail
