// MP4 files: the tag's items, its numbers and freeform ReplayGain items, its cover art.
#include <taglib/mp4file.h>

#include "byte_fields.hpp"
#include "tag_read_parts.hpp"

namespace cv::core::library::detail {

namespace {

// TagLib's property map leaves MP4 freeform items out: the ReplayGain values stand in them
// as "----:com.apple.iTunes:replaygain_track_gain", upper or lower case as the tool wrote.
std::optional<std::string> mp4_freeform_text(const TagLib::MP4::Tag& tag, std::string_view name) {
  for (const auto& [key, item] : tag.itemMap()) {
    const std::string k = to_utf8(key);
    if (k.rfind("----:", 0) != 0) continue;
    if (upper_ascii(std::string_view(k).substr(k.rfind(':') + 1)) != name) continue;
    const TagLib::StringList values = item.toStringList();
    if (!values.isEmpty()) return to_utf8(values.front());
  }
  return std::nullopt;
}

}  // namespace

void open_mp4(OpenedTags& o, TagLib::IOStream* s) {
  auto f = std::make_unique<TagLib::MP4::File>(s, true);
  if (f->isValid()) {
    if (f->hasMP4Tag()) add_tag(o, TagKind::Mp4, f->tag(), mp4_pictures(f->tag()));
    if (auto* p = f->audioProperties(); p && p->bitsPerSample() > 0)
      o.bits_per_sample = p->bitsPerSample();
  }
  o.file = std::move(f);
}

void read_mp4_numbers(FileTags& out, const TagLib::MP4::Tag& tag) {
  const auto& map = tag.itemMap();
  if (auto it = map.find("trkn"); it != map.end())
    out.track_no = positive(it->second.toIntPair().first);
  if (auto it = map.find("disk"); it != map.end())
    out.disc_no = positive(it->second.toIntPair().first);
}

void read_mp4_replaygain(FileTags& out, const TagLib::MP4::Tag& tag) {
  auto fill = [&](std::optional<double>& value, std::string_view name, auto parse) {
    if (value) return;
    if (auto v = mp4_freeform_text(tag, name)) value = parse(*v);
  };
  fill(out.rg_track_gain, "REPLAYGAIN_TRACK_GAIN", parse_gain_text);
  fill(out.rg_track_peak, "REPLAYGAIN_TRACK_PEAK", parse_peak_text);
  fill(out.rg_album_gain, "REPLAYGAIN_ALBUM_GAIN", parse_gain_text);
  fill(out.rg_album_peak, "REPLAYGAIN_ALBUM_PEAK", parse_peak_text);
}

}  // namespace cv::core::library::detail
