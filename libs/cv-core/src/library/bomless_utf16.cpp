/*
 * Fills in text frames that TagLib left empty, using the strings parsed from the raw tag. A first
 * pass looks for such a frame, and only then are the bytes fetched and parsed; a second pass walks
 * both frame lists in step. Just the tag in memory changes.
 */
#include "bomless_utf16.hpp"

#include <taglib/textidentificationframe.h>

#include "raw_id3v2.hpp"
#include "raw_tags.hpp"

namespace cv::core::library::detail {

namespace {

// True also for a text frame with no strings at all; other kinds of frame never count.
bool read_as_empty(const TagLib::ID3v2::Frame* frame) {
  auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
  if (!text) return false;
  for (const auto& s : text->fieldList())
    if (!s.isEmpty()) return false;
  return true;
}

TagLib::String utf8(const std::string& s) {
  return TagLib::String(s, TagLib::String::UTF8);
}

}  // namespace

void read_bomless_utf16(TagLib::ID3v2::Tag& tag,
                        const std::function<std::optional<std::string>()>& tag_bytes) {
  const auto& frames = tag.frameList();
  bool any = false;
  for (const auto* f : frames) any = any || read_as_empty(f);
  if (!any) return;
  const auto bytes = tag_bytes();
  if (!bytes) return;
  // TagLib keeps the frames in the order it read them and stops at the first it cannot
  // read, so its frames are the first of those the tag holds.
  const Id3Tag raw = parse_id3v2(*bytes);
  std::size_t i = 0;
  for (auto* f : frames) {
    if (i >= raw.frames.size()) break;
    // The index moves on before any skip below, or later frames would be paired with the wrong
    // bytes.
    const Id3Frame& stored = raw.frames[i++];
    // Encoding byte 1 marks UTF-16 text, and three bytes are that byte plus one code unit.
    if (!read_as_empty(f) || stored.body.size() < 3 || stored.body[0] != 1) continue;
    const auto texts = id3_texts(raw.version, stored);
    if (!texts || texts->empty()) continue;
    if (auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(f)) {
      // The first string is the description, so {"MOOD", "calm"} gives description MOOD and the
      // value calm.
      if (texts->size() < 2) continue;
      TagLib::StringList values;
      for (std::size_t v = 1; v < texts->size(); ++v) values.append(utf8((*texts)[v]));
      user->setDescription(utf8(texts->front()));
      user->setText(values);
    } else {
      TagLib::StringList values;
      for (const auto& v : *texts) values.append(utf8(v));
      // The cast holds because read_as_empty is true only for text frames.
      static_cast<TagLib::ID3v2::TextIdentificationFrame*>(f)->setText(values);
    }
  }
}

void read_bomless_utf16(Kind kind, const FileBytes& file, TagLib::ID3v2::Tag& tag) {
  read_bomless_utf16(tag, [&] { return id3v2_tag_bytes(kind, file); });
}

}  // namespace cv::core::library::detail
