/*
 * Reads, edits and rebuilds APE tags held in memory. Reading starts at the 32-byte footer, steps
 * back by the size it states and walks the items forward into an ApeTag; editing changes that item
 * list, and rendering lays it out again with sizes and counts worked out afresh. The offset and
 * size found while reading tell a caller which bytes of the file the tag takes up. A tag with
 * `problem` set may hold only part of its items, so rendering it would lose the rest.
 */
#include "raw_ape.hpp"

#include <algorithm>
#include <set>

#include "byte_fields.hpp"
#include "raw_id3v1.hpp"

namespace cv::core::library::detail {

namespace {

// The first bit says the tag has a header besides its footer; the second marks a 32-byte block as
// being that header, so it is set in the front block alone.
constexpr std::uint32_t kHasHeader = 0x80000000u;
constexpr std::uint32_t kIsHeader = 0x20000000u;

// Names are compared in upper case, so "OggS" is refused as well as "OGGS". The four refused names
// are the marks by which other formats are recognised.
bool ape_key_ok(std::string_view key) {
  if (key.size() < 2 || key.size() > 255) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (byte_at(key, i) < 0x20 || byte_at(key, i) > 0x7E) return false;
  const std::string upper = upper_ascii(key);
  return upper != "ID3" && upper != "TAG" && upper != "OGGS" && upper != "MP+";
}

// The items as TagLib walks them, whatever the footer counts; trailing bytes too short for an
// item are ignored.
void parse_items(ApeTag& tag, std::string_view items) {
  // Upper-case names, so "Title" and "TITLE" count once here but twice in tag.items; the
  // comparison after the loop finds duplicates that way.
  std::set<std::string> keys;
  std::size_t pos = 0;
  while (pos + 8 < items.size()) {
    const std::uint32_t n = get_le32(items, pos);
    const auto nul = items.find('\0', pos + 8);
    if (nul == std::string_view::npos) {
      tag.problem = "";
      return;
    }
    const std::string_view key = items.substr(pos + 8, nul - pos - 8);
    if (!ape_key_ok(key)) {
      tag.problem = ": an item has no valid name";
      return;
    }
    // The sum is made in 64 bits: a stored size near 4 GiB could wrap a 32-bit one and pass the
    // check.
    if (static_cast<std::uint64_t>(nul) + 1 + n > items.size()) {
      tag.problem = ": an item runs past its end";
      return;
    }
    keys.insert(upper_ascii(key));
    tag.items.push_back(
        {std::string(key), get_le32(items, pos + 4), std::string(items.substr(nul + 1, n))});
    // A "Year" item holding "1999" at position 0 has its zero byte at 12, so the next item begins
    // at 12 + 1 + 4 = 17.
    pos = nul + 1 + n;
  }
  // Both items stay in the list; only the problem is noted.
  if (keys.size() < tag.items.size()) tag.problem = ": two items share a name";
}

// The tag whose 32-byte footer ends at `end`, from the bytes before it.
std::optional<ApeTag> ape_ending_at(const FileBytes& file, std::uint64_t end) {
  if (end < 32) return std::nullopt;
  const std::string footer = file.read(end - 32, 32);
  if (footer.size() < 32 || footer.compare(0, 8, "APETAGEX") != 0) return std::nullopt;
  ApeTag tag;
  tag.version = get_le32(footer, 8);
  const std::uint32_t size = get_le32(footer, 12);
  tag.flags = get_le32(footer, 20);
  // The stated size covers the items and the footer but not the header, so it is at least 32. When
  // it cannot be right, the tag is still reported, cut down to its footer alone.
  if (size < 32 || size > end) {
    tag.offset = end - 32;
    tag.size = 32;
    tag.problem = "";
    return tag;
  }
  // With `end` at 1000 and a size of 132, the items begin at 868 and the footer at 968. A header
  // moves the offset to 836 and makes the size 164.
  tag.offset = end - size;
  tag.size = size;
  // The flag alone is not enough: the header's own mark must be there too, or 32 bytes of
  // something else would be counted as part of the tag.
  if ((tag.flags & kHasHeader) && tag.offset >= 32 &&
      file.starts_with(tag.offset - 32, "APETAGEX")) {
    tag.has_header = true;
    tag.offset -= 32;
    tag.size += 32;
  }
  parse_items(tag, file.read(end - size, size - 32));
  return tag;
}

// The names edited items are written under, whatever case or name the replaced item had; a date
// goes under "Year".
std::string ape_field_key(Field f) {
  switch (f) {
    case Field::Title:
      return "Title";
    case Field::Artist:
      return "Artist";
    case Field::Album:
      return "Album";
    case Field::AlbumArtist:
      return "Album Artist";
    case Field::Track:
      return "Track";
    case Field::Date:
      return "Year";
    case Field::Genre:
      return "Genre";
  }
  return {};
}

}  // namespace

std::uint64_t ape_tag_end(const FileBytes& file) {
  return id3v1_offset(file).value_or(file.length());
}

std::optional<ApeTag> find_ape(const FileBytes& file, bool past_lyrics) {
  const std::uint64_t end = ape_tag_end(file);
  if (auto tag = ape_ending_at(file, end)) return tag;
  if (!past_lyrics || end < 15) return std::nullopt;
  // A Lyrics3v2 block: "LYRICSBEGIN", fields, its size in six digits, "LYRICS200".
  const std::string trailer = file.read(end - 15, 15);
  if (trailer.size() < 15 || trailer.compare(6, 9, "LYRICS200") != 0) return std::nullopt;
  std::uint64_t n = 0;
  // The six digits count the block from "LYRICSBEGIN" up to the digits themselves. "000120"
  // therefore puts its start at end - 15 - 120, which is where the APE footer must end.
  for (int i = 0; i < 6; ++i) {
    if (trailer[i] < '0' || trailer[i] > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(trailer[i] - '0');
  }
  if (n + 15 > end || !file.starts_with(end - 15 - n, "LYRICSBEGIN")) return std::nullopt;
  return ape_ending_at(file, end - 15 - n);
}

// Stricter than the search in a file: any problem gives nothing rather than a partial tag. The
// offset stays 0, as these bytes have no place in a file.
std::optional<ApeTag> parse_ape(std::string_view whole) {
  if (whole.size() < 32) return std::nullopt;
  const std::string_view footer = whole.substr(whole.size() - 32);
  if (footer.substr(0, 8) != "APETAGEX") return std::nullopt;
  ApeTag tag;
  tag.version = get_le32(footer, 8);
  const std::uint32_t size = get_le32(footer, 12);
  tag.flags = get_le32(footer, 20);
  if (size < 32 || size > whole.size()) return std::nullopt;
  tag.has_header = whole.size() >= size + 32ull && (tag.flags & kHasHeader);
  tag.size = size + (tag.has_header ? 32 : 0);
  parse_items(tag, whole.substr(whole.size() - size, size - 32));
  if (tag.problem) return std::nullopt;
  return tag;
}

std::string render_ape(const ApeTag& tag) {
  std::string items;
  for (const auto& item : tag.items) {
    put_le32(items, static_cast<std::uint32_t>(item.value.size()));
    put_le32(items, item.flags);
    items += item.key;
    items.push_back('\0');
    items += item.value;
  }
  // These bits are cleared and the header ones set again from `has_header`, so flags read from an
  // old tag cannot contradict the layout written here.
  const std::uint32_t base = tag.flags & ~(kHasHeader | kIsHeader | 0x40000000u);
  auto frame = [&](std::uint32_t flags) {
    std::string out("APETAGEX", 8);
    put_le32(out, tag.version);
    // As in parsing, the size counts the footer but not the header, and both blocks carry the same
    // number.
    put_le32(out, static_cast<std::uint32_t>(items.size() + 32));
    put_le32(out, static_cast<std::uint32_t>(tag.items.size()));
    put_le32(out, flags);
    out.append(8, '\0');
    return out;
  };
  const std::uint32_t footer_flags = base | (tag.has_header ? kHasHeader : 0);
  std::string out;
  if (tag.has_header) out += frame(footer_flags | kIsHeader);
  out += items;
  out += frame(footer_flags);
  return out;
}

void edit_ape(ApeTag& tag, const std::vector<FieldEdit>& edits, bool add_missing) {
  for (const auto& edit : edits) {
    auto& items = tag.items;
    auto held = [&](const ApeItem& i) { return holds_field(kApe, upper_ascii(i.key), edit.field); };
    const auto first = std::find_if(items.begin(), items.end(), held);
    if (first == items.end() && !add_missing) continue;
    ApeItem item{ape_field_key(edit.field), 0, edit.text};
    // Text items hold UTF-8; the type bits of the flags say whether an item is text.
    if (edit.field == Field::Track && first != items.end() && (first->flags & 0x6) == 0)
      item.value = with_total(first->value, edit.text);
    put_field(items, first, held, std::move(item));
  }
}

}  // namespace cv::core::library::detail
