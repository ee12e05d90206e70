// The pictures each tag kind holds, with their MIME types.
#include <taglib/attachedpictureframe.h>

#include "tag_read_parts.hpp"

namespace cv::core::library::detail {

namespace {

// APE and similar binary pictures carry no MIME type; the image's own signature gives it.
std::optional<std::string> sniff_image_mime(const TagLib::ByteVector& data) {
  // The length is passed because a magic may hold a zero byte, as both TIFF ones do, and a C
  // string would end there.
  auto starts = [&](const char* magic, unsigned n) {
    return data.startsWith(TagLib::ByteVector(magic, n));
  };
  if (starts("\x89PNG", 4)) return "image/png";
  if (starts("\xFF\xD8\xFF", 3)) return "image/jpeg";
  if (starts("GIF8", 4)) return "image/gif";
  if (starts("BM", 2)) return "image/bmp";
  // TIFF comes in two byte orders: II puts the low byte of the number 42 first, MM the high one.
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "image/tiff";
  return std::nullopt;
}

}  // namespace

// Pictures keep the order of their frames, which decides between several front covers, since
// chosen_cover takes the first. The tag must not be null.
std::vector<Picture> id3v2_pictures(TagLib::ID3v2::Tag* tag) {
  std::vector<Picture> out;
  const auto& map = tag->frameListMap();
  auto it = map.find("APIC");
  if (it == map.end()) return out;
  for (auto* frame : it->second) {
    auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    // A frame under this ID that TagLib did not parse as an attached picture is skipped.
    if (!pic) continue;
    out.push_back({pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover, pic->picture(),
                   mime_text(pic->mimeType())});
  }
  return out;
}

// Appends rather than replaces, so open_flac can put the file's picture blocks ahead of those
// inside its Vorbis comment.
void add_flac_pictures(std::vector<Picture>& out,
                       const TagLib::List<TagLib::FLAC::Picture*>& list) {
  for (auto* pic : list)
    out.push_back({pic->type() == TagLib::FLAC::Picture::FrontCover, pic->data(),
                   mime_text(pic->mimeType())});
}

std::vector<Picture> mp4_pictures(TagLib::MP4::Tag* tag) {
  std::vector<Picture> out;
  const auto& items = tag->itemMap();
  auto it = items.find("covr");
  if (it == items.end()) return out;
  for (const auto& art : it->second.toCoverArtList()) {
    std::optional<std::string> mime;
    switch (art.format()) {
      case TagLib::MP4::CoverArt::JPEG:
        mime = "image/jpeg";
        break;
      case TagLib::MP4::CoverArt::PNG:
        mime = "image/png";
        break;
      case TagLib::MP4::CoverArt::BMP:
        mime = "image/bmp";
        break;
      case TagLib::MP4::CoverArt::GIF:
        mime = "image/gif";
        break;
      // An unlisted format keeps its picture, only without a MIME type.
      default:
        break;
    }
    // No cover is marked as front here, so chosen_cover falls back to the first in the list.
    out.push_back({false, art.data(), mime});
  }
  return out;
}

std::vector<Picture> ape_pictures(TagLib::APE::Tag* tag) {
  std::vector<Picture> out;
  for (const auto& [key, item] : tag->itemListMap()) {
    const std::string k = to_utf8(key);
    if (k.rfind("COVER ART (", 0) != 0 || item.type() != TagLib::APE::Item::Binary) continue;
    // A file name, a zero byte, then the image.
    TagLib::ByteVector raw = item.binaryData();
    // For "a.jpg", a zero byte and the image, nul is 5 and the data starts at offset 6. With no
    // zero byte the whole value is taken as the image.
    const int nul = raw.find('\0');
    TagLib::ByteVector data = nul >= 0 ? raw.mid(static_cast<unsigned>(nul) + 1) : raw;
    out.push_back({k == "COVER ART (FRONT)", data, sniff_image_mime(data)});
  }
  return out;
}

}  // namespace cv::core::library::detail
