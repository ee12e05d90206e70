// The items of a tag under TagLib's generic property keys, mapped to the track's fields, and
// what the file's other tags add to the chosen one.
#include <taglib/xiphcomment.h>

#include "cv/base/unicode.hpp"
#include "tag_read_parts.hpp"

namespace cv::core::library::detail {

namespace {

// The tag's items by their property keys. Tag::properties() is not virtual in TagLib 1.x:
// the concrete tag is asked, into `held`. A Vorbis comment's fields are its properties
// already (keys upper case) and are read in place rather than copied.
const TagLib::SimplePropertyMap& tag_properties(const TagView& view, TagLib::PropertyMap& held) {
  switch (view.kind) {
    case TagKind::Vorbis:
      return static_cast<TagLib::Ogg::XiphComment*>(view.tag)->fieldListMap();
    case TagKind::Id3v2:
      held = static_cast<TagLib::ID3v2::Tag*>(view.tag)->properties();
      break;
    case TagKind::Ape:
      held = static_cast<TagLib::APE::Tag*>(view.tag)->properties();
      break;
    case TagKind::Mp4:
      held = static_cast<TagLib::MP4::Tag*>(view.tag)->properties();
      break;
    default:
      held = view.tag->properties();
      break;
  }
  return held;
}

// Fills what `out` lacks, field by field, from another tag of the file.
void fill_gaps(FileTags& out, bool& titled, const TagView& view) {
  FileTags more;
  more.path = out.path;
  if (read_items(more, view) && !titled) {
    out.title = std::move(more.title);
    titled = true;
  }
  // The picture and its type go together.
  if (!out.art) {
    out.art = std::move(more.art);
    out.art_mime = std::move(more.art_mime);
  }
  auto fill = [&](auto... field) {
    ((out.*field ? void() : void(out.*field = std::move(more.*field))), ...);
  };
  fill(&FileTags::artist, &FileTags::album, &FileTags::album_artist, &FileTags::track_no,
       &FileTags::disc_no, &FileTags::year, &FileTags::genre, &FileTags::rg_track_gain,
       &FileTags::rg_track_peak, &FileTags::rg_album_gain, &FileTags::rg_album_peak,
       &FileTags::sort_artist, &FileTags::sort_album_artist, &FileTags::sort_album);
}

}  // namespace

// Answers whether the tag gave the title.
bool read_fields(FileTags& out, const Items& items, const TagView& view) {
  bool titled = false;
  if (auto t = items.first("TITLE"); t && !unicode::trim_white_space(*t).empty()) {
    out.title = *t;
    titled = true;
  }
  out.artist = items.first("ARTIST");
  out.album = items.first("ALBUM");
  out.album_artist = items.first("ALBUMARTIST");
  // Some taggers name the Vorbis comment with a space.
  if (!out.album_artist) out.album_artist = items.first("ALBUM ARTIST");
  out.genre = items.first("GENRE");
  if (view.kind == TagKind::Mp4) {
    // MP4 keeps the numbers as numbers, not as text.
    read_mp4_numbers(out, *static_cast<TagLib::MP4::Tag*>(view.tag));
  } else {
    if (auto t = items.first("TRACKNUMBER")) out.track_no = parse_position_number(*t);
    if (auto t = items.first("DISCNUMBER")) out.disc_no = parse_position_number(*t);
  }
  const auto date = items.first("DATE");
  const auto year_item = items.first("YEAR");
  const auto& date_text = date ? date : year_item;
  if (date_text) out.year = year_of_date_text(*date_text);
  if (!out.year && year_item) out.year = parse_tag_number(*year_item);
  auto gain = [&](std::string_view name) -> std::optional<double> {
    auto v = items.by_keys(name, "TXXX:" + std::string(name));
    return v ? parse_gain_text(*v) : std::nullopt;
  };
  auto peak = [&](std::string_view name) -> std::optional<double> {
    auto v = items.by_keys(name, "TXXX:" + std::string(name));
    return v ? parse_peak_text(*v) : std::nullopt;
  };
  out.rg_track_gain = gain("REPLAYGAIN_TRACK_GAIN");
  out.rg_track_peak = peak("REPLAYGAIN_TRACK_PEAK");
  out.rg_album_gain = gain("REPLAYGAIN_ALBUM_GAIN");
  out.rg_album_peak = peak("REPLAYGAIN_ALBUM_PEAK");
  if (view.kind == TagKind::Mp4)
    read_mp4_replaygain(out, *static_cast<TagLib::MP4::Tag*>(view.tag));
  out.sort_artist = items.first("ARTISTSORT");
  out.sort_album_artist = items.first("ALBUMARTISTSORT");
  out.sort_album = items.first("ALBUMSORT");
  return titled;
}

// Answers whether the tag gave the title.
bool read_items(FileTags& out, const TagView& view) {
  TagLib::PropertyMap held;
  const bool titled = read_fields(out, Items(tag_properties(view, held)), view);
  if (const Picture* chosen = chosen_cover(view.pictures)) {
    out.art = std::vector<std::uint8_t>(chosen->data.begin(), chosen->data.end());
    out.art_mime = chosen->mime;
  }
  return titled;
}

// The chosen tag's items. An ID3v2 tag takes what it lacks from the ID3v2 tags behind it
// (some taggers put a new one ahead of the old rather than rewriting it); one that names no
// title, artist or album (an encoder's name alone) hides none of the file's other tags.
void read_chosen(FileTags& out, const OpenedTags& o, const TagView& chosen) {
  bool titled = read_items(out, chosen);
  if (chosen.kind != TagKind::Id3v2) return;
  for (const auto& t : o.tags)
    if (&t != &chosen && t.kind == TagKind::Id3v2) fill_gaps(out, titled, t);
  if (titled || out.artist || out.album) return;
  for (const auto& t : o.tags)
    if (t.kind != TagKind::Id3v2) fill_gaps(out, titled, t);
}

}  // namespace cv::core::library::detail
