/*
 * Turns a Vorbis comment block into editable fields and back into bytes. parse_vorbis checks each
 * length against the data while it cuts out the vendor text, the fields and the tail; edit_vorbis
 * then changes the field list in place, and render_vorbis writes everything again with lengths and
 * count taken from the current contents. Fields no edit matches go through as stored, spelling and
 * order included.
 */
#include "raw_vorbis.hpp"

#include <algorithm>
#include <cstdint>

#include "byte_fields.hpp"

namespace cv::core::library::detail {

namespace {

bool vorbis_key_ok(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const unsigned c = byte_at(key, i);
    if (c < 0x20 || c > 0x7D || c == '=') return false;
  }
  return true;
}

const char* vorbis_key(Field f) {
  switch (f) {
    case Field::Title:
      return "TITLE";
    case Field::Artist:
      return "ARTIST";
    case Field::Album:
      return "ALBUM";
    case Field::AlbumArtist:
      return "ALBUMARTIST";
    case Field::Track:
      return "TRACKNUMBER";
    case Field::Date:
      return "DATE";
    case Field::Genre:
      return "GENRE";
  }
  return "";
}

}  // namespace

std::optional<VorbisComment> parse_vorbis(std::string_view data, std::string* problem) {
  auto fail = [&](const char* why) -> std::optional<VorbisComment> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  if (data.size() < 8) return fail("");
  // Held in 64 bits so that the sums below cannot wrap: a length of 0xFFFFFFFF plus 8 stays larger
  // than the data and is refused.
  const std::uint64_t vendor = get_le32(data, 0);
  // The 8 bytes are the vendor length and the field count. A vendor text of 10 bytes needs at
  // least 18 bytes, with the count at offset 14.
  if (vendor + 8 > data.size()) return fail("");
  VorbisComment c;
  c.vendor = data.substr(4, vendor);
  std::uint64_t pos = 4 + vendor;
  const std::uint32_t count = get_le32(data, pos);
  pos += 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pos + 4 > data.size()) return fail(": it holds fewer fields than it counts");
    const std::uint32_t n = get_le32(data, pos);
    pos += 4;
    if (pos + n > data.size()) return fail(": a field runs past its end");
    const std::string_view entry = data.substr(pos, n);
    const auto eq = entry.find('=');
    // One field without a name ("=x") or without "=" fails the whole comment, so edit_vorbis can
    // rely on each parsed field having a "=".
    if (eq == std::string_view::npos || eq < 1 || !vorbis_key_ok(entry.substr(0, eq)))
      return fail(": a field has no valid name");
    c.fields.emplace_back(entry);
    pos += n;
  }
  c.tail = data.substr(pos);
  return c;
}

std::string render_vorbis(const VorbisComment& c) {
  std::string out;
  put_le32(out, static_cast<std::uint32_t>(c.vendor.size()));
  out += c.vendor;
  put_le32(out, static_cast<std::uint32_t>(c.fields.size()));
  for (const auto& f : c.fields) {
    put_le32(out, static_cast<std::uint32_t>(f.size()));
    out += f;
  }
  return out + c.tail;
}

std::string vorbis_field_name(std::string_view field) {
  return upper_ascii(field.substr(0, field.find('=')));
}

void edit_vorbis(VorbisComment& c, const std::vector<FieldEdit>& edits) {
  for (const auto& edit : edits) {
    auto& fields = c.fields;
    auto held = [&](const std::string& f) {
      return holds_field(kVorbis, vorbis_field_name(f), edit.field);
    };
    const auto first = std::find_if(fields.begin(), fields.end(), held);
    std::string value = edit.text;
    // The old value goes along with the new text, so for "TRACKNUMBER=3/12" with_total is given
    // "3/12" as well.
    if (edit.field == Field::Track && first != fields.end())
      value = with_total(std::string_view(*first).substr(first->find('=') + 1), edit.text);
    put_field(fields, first, held, std::string(vorbis_key(edit.field)) + "=" + value);
  }
}

}  // namespace cv::core::library::detail
