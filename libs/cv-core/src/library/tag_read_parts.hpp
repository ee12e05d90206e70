#pragma once
// The TagLib side of the tag reader, shared by its parts: what one opened file holds (its
// tags in the file's order of tag kinds, each with its pictures), the openers of each format,
// the pictures and the items read from a tag.

#include <taglib/apetag.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/core/library/file_tags.hpp"
#include "file_kind.hpp"
#include "flac_reader.hpp"
#include "taglib_text.hpp"

namespace cv::core::library::detail {

enum class TagKind { Id3v2, Id3v1, Ape, Vorbis, Mp4, RiffInfo, Other };

struct Picture {
  bool front = false;
  TagLib::ByteVector data;
  std::optional<std::string> mime;
};

struct TagView {
  TagKind kind;
  TagLib::Tag* tag;
  std::vector<Picture> pictures;
};

// An ID3v2 tag parsed from bytes of its own rather than from the file.
class DetachedId3v2 {
 public:
  explicit DetachedId3v2(const TagLib::ByteVector& data)
      : stream_(data), file_(&stream_), tag_(&file_, 0) {}
  TagLib::ID3v2::Tag* tag() { return &tag_; }

 private:
  class Bytes final : public TagLib::File {
   public:
    explicit Bytes(TagLib::IOStream* s) : TagLib::File(s) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
  };
  TagLib::ByteVectorStream stream_;
  Bytes file_;
  TagLib::ID3v2::Tag tag_;
};

struct OpenedTags {
  std::unique_ptr<TagLib::File> file;
  std::unique_ptr<DetachedId3v2> recovered;
  std::vector<std::unique_ptr<DetachedId3v2>> behind;  // ID3v2 tags after the first
  std::string format;
  TagKind primary = TagKind::Other;
  std::vector<TagView> tags;  // in the file's order of tag kinds
  std::optional<int> bits_per_sample;
};

template <class T>
void add_tag(OpenedTags& o, TagKind kind, T* tag, std::vector<Picture> pictures = {}) {
  if (tag) o.tags.push_back({kind, tag, std::move(pictures)});
}

inline std::optional<std::uint32_t> positive(int v) {
  return v > 0 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(v)) : std::nullopt;
}

// The MIME types pictures name (tag_read_text.cpp).
std::optional<std::string> mime_text(std::string m);
std::optional<std::string> mime_text(const TagLib::String& mime);

// A tag's items with their keys in UTF-8, converted once: the look-ups below would
// otherwise convert every key again for each name they try.
class Items {
 public:
  // As a property map holds them: an empty key is no item.
  explicit Items(const TagLib::SimplePropertyMap& props) {
    entries_.reserve(props.size());
    for (const auto& [key, values] : props)
      if (!key.isEmpty()) entries_.push_back({to_utf8(key), &values, nullptr});
  }

  // Fields read without TagLib: one value each, never empty.
  explicit Items(const std::map<std::string, std::string>& fields) {
    entries_.reserve(fields.size());
    for (const auto& [key, value] : fields) entries_.push_back({key, nullptr, &value});
  }

  // The first value under the key (the map's keys are upper case, as are the names asked).
  std::optional<std::string> first(std::string_view key) const {
    for (const auto& e : entries_)
      if (e.key == key) return front(e);
    return std::nullopt;
  }

  // `tag_value_by_keys`: the item under the first name, else the first item whose key
  // contains either name.
  std::optional<std::string> by_keys(std::string_view first_name,
                                     std::string_view second_name) const {
    if (auto v = first(first_name)) return v;
    for (const auto& e : entries_) {
      if (e.values && e.values->isEmpty()) continue;
      if (e.key.find(first_name) != std::string::npos ||
          e.key.find(second_name) != std::string::npos)
        return front(e);
    }
    return std::nullopt;
  }

 private:
  struct Entry {
    std::string key;
    const TagLib::StringList* values;
    const std::string* text;  // in place of `values`
  };
  static std::optional<std::string> front(const Entry& e) {
    if (e.text) return *e.text;
    if (e.values->isEmpty()) return std::nullopt;
    return to_utf8(e.values->front());
  }
  std::vector<Entry> entries_;
};

// The picture a tag shows as its cover: its first front cover, else its first picture; null
// when it holds none.
template <class Pictures>
auto chosen_cover(Pictures& pictures) -> decltype(&*std::ranges::begin(pictures)) {
  const auto front = std::ranges::find_if(pictures, [](const auto& p) { return p.front; });
  if (front != std::ranges::end(pictures)) return &*front;
  return pictures.empty() ? nullptr : &*std::ranges::begin(pictures);
}

// Pictures as each tag kind holds them (tag_read_pictures.cpp).
std::vector<Picture> id3v2_pictures(TagLib::ID3v2::Tag* tag);
void add_flac_pictures(std::vector<Picture>& out, const TagLib::List<TagLib::FLAC::Picture*>& list);
std::vector<Picture> mp4_pictures(TagLib::MP4::Tag* tag);
std::vector<Picture> ape_pictures(TagLib::APE::Tag* tag);

// Openers by kind: each makes the TagLib file and gathers its tags in the file's order of tag
// kinds, and the bit depth where the kind's properties have one.
// ID3v2 files (tag_read_id3v2.cpp): MP3 and ADTS, WAV, AIFF.
void open_mpeg(OpenedTags& o, TagLib::IOStream* s);
void open_wav(OpenedTags& o, TagLib::IOStream* s);
void open_aiff(OpenedTags& o, TagLib::IOStream* s);
// Vorbis comments (tag_read_vorbis.cpp): FLAC and the Ogg kinds.
void open_flac(OpenedTags& o, TagLib::IOStream* s);
void open_ogg_vorbis(OpenedTags& o, TagLib::IOStream* s);
void open_opus(OpenedTags& o, TagLib::IOStream* s);
void open_speex(OpenedTags& o, TagLib::IOStream* s);
void open_ogg_flac(OpenedTags& o, TagLib::IOStream* s);
// MP4 (tag_read_mp4.cpp).
void open_mp4(OpenedTags& o, TagLib::IOStream* s);
// APE tags (tag_read_ape.cpp): APE, Musepack and WavPack.
void open_ape(OpenedTags& o, TagLib::IOStream* s);
void open_mpc(OpenedTags& o, TagLib::IOStream* s);
void open_wavpack(OpenedTags& o, TagLib::IOStream* s);

// TagLib 1.13 reads no audio properties from ADTS streams; their frame headers give them.
struct AdtsProperties {
  std::uint64_t duration_ms = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint32_t bitrate_kbps = 0;
};
std::optional<AdtsProperties> adts_properties(TagLib::IOStream& stream);

// What an MP4 tag keeps outside TagLib's property map: its numbers as numbers, and its
// freeform ReplayGain items.
void read_mp4_numbers(FileTags& out, const TagLib::MP4::Tag& tag);
void read_mp4_replaygain(FileTags& out, const TagLib::MP4::Tag& tag);

// The items of a tag (tag_read_items.cpp). Each answers whether the tag gave the title.
bool read_fields(FileTags& out, const Items& items, const TagView& view);
bool read_items(FileTags& out, const TagView& view);
// The chosen tag's items, with what other tags of the file add.
void read_chosen(FileTags& out, const OpenedTags& o, const TagView& chosen);

// A plain FLAC file's tags as the TagLib path gives them (tag_read_vorbis.cpp).
std::optional<FileTags> plain_flac_tags(PlainFlac&& flac, FileTags out);

}  // namespace cv::core::library::detail
