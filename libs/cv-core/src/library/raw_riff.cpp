/*
 * Splits RIFF and AIFF files into chunks and the data of an INFO list into items, and renders both
 * back to bytes. The chunk walk only notes where chunks lie, while info_items copies ids and data,
 * so that edit_info can change them and render_info can join them again through render_chunk, as
 * little-endian.
 */
#include "raw_riff.hpp"

#include <algorithm>

#include "byte_fields.hpp"

namespace cv::core::library::detail {

RiffChunks riff_chunks(const FileBytes& file, bool big_endian) {
  RiffChunks out;
  out.big_endian = big_endian;
  const std::uint64_t length = file.length();
  std::uint64_t pos = 12;
  while (pos + 8 <= length) {
    const std::string h = file.read(pos, 8);
    if (h.size() < 8) break;
    const std::uint32_t n =
        big_endian ? static_cast<std::uint32_t>(get_be(h, 4, 4)) : get_le32(h, 4);
    if (pos + 8 + n > length) break;
    out.chunks.push_back({h.substr(0, 4), pos, n});
    // The stored size leaves out the pad byte: 5 bytes of data in a chunk at 12 put the next one
    // at 12 + 8 + 5 + 1 = 26.
    pos += 8ull + n + (n & 1);
  }
  // A last chunk of odd size without its pad byte leaves pos one past the length, and still counts
  // as whole.
  out.whole = pos >= length;
  return out;
}

std::string render_chunk(std::string_view id, std::string_view data, bool big_endian) {
  std::string out(id);
  if (big_endian)
    put_be(out, data.size(), 4);
  else
    put_le32(out, static_cast<std::uint32_t>(data.size()));
  out += data;
  if (data.size() & 1) out.push_back('\0');
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> info_items(std::string_view data) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 4;
  while (pos + 8 <= data.size()) {
    const std::uint32_t n = get_le32(data, pos + 4);
    // The loop condition keeps this subtraction from wrapping below zero.
    if (n > data.size() - pos - 8) return std::nullopt;
    out.emplace_back(data.substr(pos, 4), data.substr(pos + 8, n));
    pos += ((static_cast<std::size_t>(n) + 1) & ~std::size_t{1}) + 8;
  }
  return out;
}

std::string render_info(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out("INFO", 4);
  for (const auto& [id, data] : items) out += render_chunk(id, data, false);
  return out;
}

void edit_info(std::vector<std::pair<std::string, std::string>>& items,
               const std::vector<FieldEdit>& edits) {
  for (const auto& edit : edits) {
    auto held = [&](const auto& item) { return holds_field(kInfo, item.first, edit.field); };
    const auto first = std::find_if(items.begin(), items.end(), held);
    if (first == items.end()) continue;
    std::optional<std::string> text = latin1_text(edit.text);
    if (text && edit.field == Field::Track) {
      const std::string& old = first->second;
      // The stored value is cut at its first NUL before with_total gets it.
      text = with_total(old.substr(0, old.find('\0')), *text);
    }
    if (text)
      put_field(items, first, held, {first->first, *text + '\0'});
    else
      items.erase(std::remove_if(first, items.end(), held), items.end());
  }
}

}  // namespace cv::core::library::detail
