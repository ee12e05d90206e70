// read_file_tags on TagLib: the file kind from the content, the primary tag per kind,
// the items under TagLib's generic property keys, pictures and audio properties.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <memory>

#include "audio_length.hpp"
#include "bomless_utf16.hpp"
#include "checked_stream.hpp"
#include "cv/base/unicode.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/file_tags.hpp"
#include "file_kind.hpp"
#include "file_stat.hpp"
#include "flac_reader.hpp"
#include "playable_fallback.hpp"
#include "tag_checks.hpp"
#include "tag_completeness.hpp"
#include "tag_read_stat.hpp"

namespace cv::core::library {

namespace {

using detail::Have;
using detail::id3v2_size;
using detail::Kind;
using detail::measure_length;
using detail::silence_taglib;
using detail::sniff_kind;

// TagLib 1.13 reads no audio properties from ADTS streams; their frame headers give them.
struct AdtsProperties {
  std::uint64_t duration_ms = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint32_t bitrate_kbps = 0;
};

std::optional<AdtsProperties> adts_properties(TagLib::IOStream& stream) {
  static constexpr std::uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                             22050, 16000, 12000, 11025, 8000,  7350};
  stream.seek(0);
  long offset = static_cast<long>(id3v2_size(stream.readBlock(10)));
  const long end = stream.length();
  std::uint64_t frames = 0, bytes = 0;
  AdtsProperties p;
  while (offset + 7 <= end) {
    stream.seek(offset);
    const TagLib::ByteVector h = stream.readBlock(7);
    if (h.size() < 7) break;
    auto b = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(h[i])); };
    if (b(0) != 0xFF || (b(1) & 0xF6) != 0xF0) break;
    const unsigned rate_index = (b(2) >> 2) & 0x0F;
    const unsigned length = ((b(3) & 0x03) << 11) | (b(4) << 3) | (b(5) >> 5);
    if (rate_index >= std::size(kRates) || length < 7) break;
    if (frames == 0) {
      p.sample_rate = kRates[rate_index];
      p.channels = static_cast<std::uint16_t>(((b(2) & 0x01) << 2) | (b(3) >> 6));
    }
    const unsigned blocks = (b(6) & 0x03) + 1;
    frames += blocks;
    bytes += length;
    offset += static_cast<long>(length);
  }
  if (frames == 0 || p.sample_rate == 0) return std::nullopt;
  const std::uint64_t samples = frames * 1024;
  p.duration_ms = samples * 1000 / p.sample_rate;
  if (p.duration_ms > 0) p.bitrate_kbps = static_cast<std::uint32_t>(bytes * 8 / p.duration_ms);
  return p;
}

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

// TagLib stops reading an ID3v2 tag at a frame of size zero, which some old players wrote
// ahead of good frames; the tag is read again without those frames. (Saving such a file
// stays refused: TagLib would write back only what it read itself.)
// Whether TagLib's reader stopped before the end of the frames: something other than
// padding follows the frames it read. Costs one small read for a tag read whole, so a scan
// does not read every tag twice.
bool stopped_early(TagLib::IOStream& s, const TagLib::ID3v2::Tag& read) {
  const auto* h = read.header();
  // Where offsets in the file are not those of the frames, the whole tag is walked.
  if (h->majorVersion() < 3 || (h->unsynchronisation() && h->majorVersion() == 3)) return true;
  std::uint64_t pos = 10;
  if (h->extendedHeader() && read.extendedHeader() && read.extendedHeader()->size() <= h->tagSize())
    pos += read.extendedHeader()->size();
  for (const auto* frame : read.frameList())
    pos += TagLib::ID3v2::Frame::headerSize(h->majorVersion()) + frame->size();
  if (pos + 10 > 10ull + h->tagSize()) return false;
  s.seek(static_cast<long>(pos));
  const TagLib::ByteVector next = s.readBlock(1);
  return !next.isEmpty() && next[0] != 0;
}

std::unique_ptr<DetachedId3v2> recover_id3v2(TagLib::IOStream& s, const TagLib::ID3v2::Tag& read) {
  s.seek(0);
  const std::size_t size = id3v2_size(s.readBlock(10));
  if (size == 0 || !stopped_early(s, read)) return nullptr;
  s.seek(0);
  const auto fixed = detail::id3v2_without_empty_frames(s.readBlock(size));
  if (!fixed) return nullptr;
  auto again = std::make_unique<DetachedId3v2>(*fixed);
  if (again->tag()->frameList().size() <= read.frameList().size()) return nullptr;
  return again;
}

struct Opened {
  std::unique_ptr<TagLib::File> file;
  std::unique_ptr<DetachedId3v2> recovered;
  std::vector<std::unique_ptr<DetachedId3v2>> behind;  // ID3v2 tags after the first
  std::string format;
  TagKind primary = TagKind::Other;
  std::vector<TagView> tags;  // in the file's order of tag kinds
  std::optional<int> bits_per_sample;
};

std::string to_utf8(const TagLib::String& s) {
  // Most keys and values are ASCII, which TagLib's converter takes the long way.
  std::string out;
  out.reserve(s.size());
  for (const wchar_t c : s) {
    if (static_cast<std::uint32_t>(c) >= 0x80) return s.to8Bit(true);
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::optional<std::string> mime_text(std::string m) {
  if (m.empty()) return std::nullopt;
  if (m == "image/jpg") return std::string("image/jpeg");
  return m;
}

std::optional<std::string> mime_text(const TagLib::String& mime) {
  return mime_text(to_utf8(mime));
}

// APE and similar binary pictures carry no MIME type; the image's own signature gives it.
std::optional<std::string> sniff_image_mime(const TagLib::ByteVector& data) {
  auto starts = [&](const char* magic, unsigned n) {
    return data.startsWith(TagLib::ByteVector(magic, n));
  };
  if (starts("\x89PNG", 4)) return "image/png";
  if (starts("\xFF\xD8\xFF", 3)) return "image/jpeg";
  if (starts("GIF8", 4)) return "image/gif";
  if (starts("BM", 2)) return "image/bmp";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "image/tiff";
  return std::nullopt;
}

std::vector<Picture> id3v2_pictures(TagLib::ID3v2::Tag* tag) {
  std::vector<Picture> out;
  const auto& map = tag->frameListMap();
  auto it = map.find("APIC");
  if (it == map.end()) return out;
  for (auto* frame : it->second) {
    auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!pic) continue;
    out.push_back({pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover, pic->picture(),
                   mime_text(pic->mimeType())});
  }
  return out;
}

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
      default:
        break;
    }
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
    const int nul = raw.find('\0');
    TagLib::ByteVector data = nul >= 0 ? raw.mid(static_cast<unsigned>(nul) + 1) : raw;
    out.push_back({k == "COVER ART (FRONT)", data, sniff_image_mime(data)});
  }
  return out;
}

template <class T>
void add_tag(Opened& o, TagKind kind, T* tag, std::vector<Picture> pictures = {}) {
  if (tag) o.tags.push_back({kind, tag, std::move(pictures)});
}

// The ID3v2 tags that follow the one at the start of the file, up to the audio. TagLib reads
// only the first.
void add_id3v2_behind(Opened& o, TagLib::IOStream& s) {
  constexpr int kMostBehind = 7;
  constexpr long kLargest = 32 << 20;  // beyond any cover a tagger embeds
  s.seek(0);
  long offset = static_cast<long>(id3v2_size(s.readBlock(10)));
  for (int n = 0; n < kMostBehind && offset > 0; ++n) {
    s.seek(offset);
    const auto size = static_cast<long>(id3v2_size(s.readBlock(10)));
    if (size == 0 || size > kLargest || size > s.length() - offset) break;
    s.seek(offset);
    auto tag = std::make_unique<DetachedId3v2>(s.readBlock(static_cast<unsigned long>(size)));
    if (!tag->tag()->frameList().isEmpty()) {
      add_tag(o, TagKind::Id3v2, tag->tag(), id3v2_pictures(tag->tag()));
      o.behind.push_back(std::move(tag));
    }
    offset += size;
  }
}

// Openers by kind: each makes the TagLib file and gathers its tags in the file's order of tag
// kinds, and the bit depth where the kind's properties have one.
void open_mpeg(Opened& o, TagLib::IOStream* s) {
  auto f = std::make_unique<TagLib::MPEG::File>(s, TagLib::ID3v2::FrameFactory::instance(), true);
  if (f->isValid()) {
    if (f->hasID3v2Tag()) {
      TagLib::ID3v2::Tag* v2 = f->ID3v2Tag();
      if ((o.recovered = recover_id3v2(*s, *v2))) v2 = o.recovered->tag();
      add_tag(o, TagKind::Id3v2, v2, id3v2_pictures(v2));
      add_id3v2_behind(o, *s);
    }
    if (f->hasAPETag()) add_tag(o, TagKind::Ape, f->APETag(), ape_pictures(f->APETag()));
    if (f->hasID3v1Tag()) add_tag(o, TagKind::Id3v1, f->ID3v1Tag());
  }
  o.file = std::move(f);
}

void open_flac(Opened& o, TagLib::IOStream* s) {
  auto f = std::make_unique<TagLib::FLAC::File>(s, TagLib::ID3v2::FrameFactory::instance(), true);
  if (f->isValid()) {
    // Picture blocks belong with the Vorbis comments, as both are FLAC's own metadata.
    std::vector<Picture> pics;
    add_flac_pictures(pics, f->pictureList());
    if (f->hasXiphComment()) add_flac_pictures(pics, f->xiphComment()->pictureList());
    if (f->hasXiphComment() || !pics.empty())
      add_tag(o, TagKind::Vorbis, f->xiphComment(true), std::move(pics));
    if (f->hasID3v2Tag()) add_tag(o, TagKind::Id3v2, f->ID3v2Tag(), id3v2_pictures(f->ID3v2Tag()));
    if (f->hasID3v1Tag()) add_tag(o, TagKind::Id3v1, f->ID3v1Tag());
    if (auto* p = f->audioProperties()) o.bits_per_sample = p->bitsPerSample();
  }
  o.file = std::move(f);
}

// An Ogg file's comment counts as a tag when it holds an item or a picture.
void add_ogg_comment(Opened& o, std::unique_ptr<TagLib::Ogg::File> f,
                     TagLib::Ogg::XiphComment* tag) {
  if (f->isValid() && tag && (!tag->isEmpty() || !tag->pictureList().isEmpty())) {
    std::vector<Picture> pics;
    add_flac_pictures(pics, tag->pictureList());
    add_tag(o, TagKind::Vorbis, tag, std::move(pics));
  }
  o.file = std::move(f);
}

template <class F>
void open_ogg(Opened& o, TagLib::IOStream* s) {
  auto f = std::make_unique<F>(s, true);
  TagLib::Ogg::XiphComment* tag = f->tag();
  add_ogg_comment(o, std::move(f), tag);
}

void open_ogg_flac(Opened& o, TagLib::IOStream* s) {
  auto f = std::make_unique<TagLib::Ogg::FLAC::File>(s, true);
  TagLib::Ogg::XiphComment* tag = nullptr;
  if (f->isValid() && f->hasXiphComment()) tag = f->tag();
  if (f->isValid() && f->audioProperties())
    o.bits_per_sample = f->audioProperties()->bitsPerSample();
  add_ogg_comment(o, std::move(f), tag);
}

void open_mp4(Opened& o, TagLib::IOStream* s) {
  auto f = std::make_unique<TagLib::MP4::File>(s, true);
  if (f->isValid()) {
    if (f->hasMP4Tag()) add_tag(o, TagKind::Mp4, f->tag(), mp4_pictures(f->tag()));
    if (auto* p = f->audioProperties(); p && p->bitsPerSample() > 0)
      o.bits_per_sample = p->bitsPerSample();
  }
  o.file = std::move(f);
}

void open_wav(Opened& o, TagLib::IOStream* s) {
  auto f = std::make_unique<TagLib::RIFF::WAV::File>(s, true);
  if (f->isValid()) {
    // A zero-size ID3 chunk is no tag: it must not hide the INFO chunk's items.
    if (f->hasID3v2Tag() && !f->ID3v2Tag()->frameList().isEmpty())
      add_tag(o, TagKind::Id3v2, f->ID3v2Tag(), id3v2_pictures(f->ID3v2Tag()));
    if (f->hasInfoTag()) add_tag(o, TagKind::RiffInfo, f->InfoTag());
    if (auto* p = f->audioProperties()) o.bits_per_sample = p->bitsPerSample();
  }
  o.file = std::move(f);
}

void open_aiff(Opened& o, TagLib::IOStream* s) {
  auto f = std::make_unique<TagLib::RIFF::AIFF::File>(s, true);
  if (f->isValid()) {
    if (f->hasID3v2Tag()) add_tag(o, TagKind::Id3v2, f->tag(), id3v2_pictures(f->tag()));
    if (auto* p = f->audioProperties()) o.bits_per_sample = p->bitsPerSample();
  }
  o.file = std::move(f);
}

// APE, Musepack and WavPack: an APE tag, an ID3v1 tag behind it.
template <class F>
void open_ape_tagged(Opened& o, TagLib::IOStream* s) {
  auto f = std::make_unique<F>(s, true);
  if (f->isValid()) {
    if (f->hasAPETag()) add_tag(o, TagKind::Ape, f->APETag(), ape_pictures(f->APETag()));
    if (f->hasID3v1Tag()) add_tag(o, TagKind::Id3v1, f->ID3v1Tag());
    if constexpr (requires { f->audioProperties()->bitsPerSample(); }) {
      if (auto* p = f->audioProperties()) o.bits_per_sample = p->bitsPerSample();
    }
  }
  o.file = std::move(f);
}

// A kind as the reader opens it: the format's name, the tag kind read first, the opener.
struct KindEntry {
  Kind kind;
  const char* format;
  TagKind primary;
  void (*open)(Opened&, TagLib::IOStream*);
};

constexpr KindEntry kKinds[] = {
    {Kind::Mp3, "MP3", TagKind::Id3v2, open_mpeg},
    {Kind::Aac, "AAC", TagKind::Id3v2, open_mpeg},
    {Kind::Flac, "FLAC", TagKind::Vorbis, open_flac},
    {Kind::OggVorbis, "OGG", TagKind::Vorbis, open_ogg<TagLib::Ogg::Vorbis::File>},
    {Kind::Opus, "OPUS", TagKind::Vorbis, open_ogg<TagLib::Ogg::Opus::File>},
    {Kind::Speex, "SPX", TagKind::Vorbis, open_ogg<TagLib::Ogg::Speex::File>},
    {Kind::OggFlac, "FLAC", TagKind::Vorbis, open_ogg_flac},
    {Kind::Mp4, "M4A", TagKind::Mp4, open_mp4},
    {Kind::Wav, "WAV", TagKind::Id3v2, open_wav},
    {Kind::Aiff, "AIFF", TagKind::Id3v2, open_aiff},
    {Kind::Ape, "APE", TagKind::Ape, open_ape_tagged<TagLib::APE::File>},
    {Kind::Mpc, "MPC", TagKind::Ape, open_ape_tagged<TagLib::MPC::File>},
    {Kind::WavPack, "WV", TagKind::Ape, open_ape_tagged<TagLib::WavPack::File>},
};

// A kind without an entry opens nothing.
Opened open_kind(Kind kind, TagLib::IOStream* s) {
  Opened o;
  const auto entry = std::ranges::find(kKinds, kind, &KindEntry::kind);
  if (entry == std::end(kKinds)) return o;
  o.format = entry->format;
  o.primary = entry->primary;
  entry->open(o, s);
  return o;
}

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

std::optional<std::uint32_t> positive(int v) {
  return v > 0 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(v)) : std::nullopt;
}

std::string stem_title(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty()) return path_text(path);
  const auto dot = name.rfind('.');
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return path_text(std::filesystem::path(stem));
}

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

// TagLib's property map leaves MP4 freeform items out: the ReplayGain values stand in them
// as "----:com.apple.iTunes:replaygain_track_gain", upper or lower case as the tool wrote.
std::optional<std::string> mp4_freeform_text(const TagLib::MP4::Tag& tag, std::string_view name) {
  for (const auto& [key, item] : tag.itemMap()) {
    const std::string k = to_utf8(key);
    if (k.rfind("----:", 0) != 0) continue;
    std::string last = k.substr(k.rfind(':') + 1);
    for (char& c : last)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (last != name) continue;
    const TagLib::StringList values = item.toStringList();
    if (!values.isEmpty()) return to_utf8(values.front());
  }
  return std::nullopt;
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
    auto* mp4 = static_cast<TagLib::MP4::Tag*>(view.tag);
    const auto& map = mp4->itemMap();
    if (auto it = map.find("trkn"); it != map.end())
      out.track_no = positive(it->second.toIntPair().first);
    if (auto it = map.find("disk"); it != map.end())
      out.disc_no = positive(it->second.toIntPair().first);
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
  const Picture* chosen = nullptr;
  for (const auto& p : view.pictures)
    if (p.front) {
      chosen = &p;
      break;
    }
  if (!chosen && !view.pictures.empty()) chosen = &view.pictures.front();
  if (chosen) {
    out.art = std::vector<std::uint8_t>(chosen->data.begin(), chosen->data.end());
    out.art_mime = chosen->mime;
  }
  return titled;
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

// The chosen tag's items. An ID3v2 tag takes what it lacks from the ID3v2 tags behind it
// (some taggers put a new one ahead of the old rather than rewriting it); one that names no
// title, artist or album (an encoder's name alone) hides none of the file's other tags.
void read_chosen(FileTags& out, const Opened& o, const TagView& chosen) {
  bool titled = read_items(out, chosen);
  if (chosen.kind != TagKind::Id3v2) return;
  for (const auto& t : o.tags)
    if (&t != &chosen && t.kind == TagKind::Id3v2) fill_gaps(out, titled, t);
  if (titled || out.artist || out.album) return;
  for (const auto& t : o.tags)
    if (t.kind != TagKind::Id3v2) fill_gaps(out, titled, t);
}

// A file is a track only when its audio properties can be read: a stream has a sample rate.
constexpr std::string_view kNoAudio = "no audio stream could be read";

Error reading_error(const std::filesystem::path& path, std::string cause) {
  return Error(std::move(cause)).with_context("reading " + path_text(path));
}

// The tags when the file plays, else the reader's own refusal.
Result<FileTags> played_or(FileTags out, Have have, Error refused) {
  const bool titled = out.title != stem_title(out.path);
  if (!complete_from_playback(out, have, titled)) return fail(std::move(refused));
  return out;
}

// A rate or channel count no audio has: the header is crafted or broken, and the length it
// makes of the data's size is no fact.
std::optional<std::string> impossible_format(const FileTags& t) {
  constexpr std::uint32_t kLowestRate = 1000;
  constexpr std::uint16_t kMostChannels = 64;
  if ((!t.sample_rate || *t.sample_rate >= kLowestRate) &&
      (!t.channels || *t.channels <= kMostChannels))
    return std::nullopt;
  return "its " + t.format + " header claims an impossible format (" +
         std::to_string(t.sample_rate.value_or(0)) + " Hz, " +
         std::to_string(t.channels.value_or(0)) + " channels)";
}

// Headers that promise audio the file does not hold: no length, no bit rate, or fewer than
// half the bytes the length at that rate needs. Such a file is a track only when it plays;
// without a length its audio is measured.
Result<FileTags> checked(FileTags out, std::int64_t file_size, const std::filesystem::path& path) {
  if (auto why = impossible_format(out)) return fail(reading_error(path, std::move(*why)));
  using Wide = unsigned __int128;  // a hostile header's rate times its length overflows 64 bits
  const Wide bits = static_cast<Wide>(std::max<std::int64_t>(file_size, 0)) * 8;
  const bool doubtful = out.duration_ms == 0 || !out.bitrate_kbps ||
                        bits * 2 < static_cast<Wide>(*out.bitrate_kbps) * out.duration_ms;
  if (!doubtful) return out;
  if (out.duration_ms == 0) {
    std::optional<std::uint64_t> bytes;
    if (!out.bitrate_kbps) bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(file_size, 0));
    (void)measure_length(out, bytes);
  }
  if (auto st = complete_from_playback(out, Have::All); !st)
    return fail(std::move(st.error()).with_context("reading " + path_text(path)));
  return out;
}

// A plain FLAC file's tags as the TagLib path gives them; empty where TagLib's figures would
// not be whole numbers of this range, so the TagLib path says what they are.
std::optional<FileTags> plain_flac_tags(detail::PlainFlac&& flac, FileTags out) {
  const detail::FlacStreamInfo& info = flac.info;
  if (info.sample_rate == 0) return std::nullopt;
  read_fields(out, Items(flac.fields), {TagKind::Vorbis, nullptr, {}});
  detail::FlacPicture* chosen = nullptr;
  for (auto& p : flac.pictures)
    if (p.front) {
      chosen = &p;
      break;
    }
  if (!chosen && !flac.pictures.empty()) chosen = &flac.pictures.front();
  if (chosen) {
    out.art = std::move(chosen->data);
    out.art_mime = mime_text(chosen->mime);
  }
  out.format = "FLAC";
  out.sample_rate = info.sample_rate;
  out.channels = info.channels;
  out.bit_depth = info.bits_per_sample;
  // What the frames hold where the file ends before the stream does.
  if (const std::uint64_t samples = flac.held.value_or(info.samples); samples > 0) {
    const auto length = detail::flac_length(samples, info.sample_rate, flac.audio_bytes);
    if (!length) return std::nullopt;
    out.duration_ms = static_cast<std::uint64_t>(length->duration_ms);
    out.bitrate_kbps = positive(length->bitrate_kbps);
  }
  return out;
}

// Where the header's length cannot be trusted, what the audio holds: the frames a FLAC file
// holds, or the audio measured as playback reads it.
void measure_doubtful_length(FileTags& out, Kind kind, TagLib::File& file, TagLib::IOStream& s,
                             int fd, std::uint64_t size) {
  switch (kind) {
    case Kind::Flac:
      if (auto held = detail::flac_stream_held(
              fd, size, static_cast<std::uint64_t>(detail::leading_id3v2_end(s)));
          held && out.sample_rate)
        if (auto length = detail::flac_length(held->samples, *out.sample_rate, held->audio_bytes)) {
          out.duration_ms = static_cast<std::uint64_t>(length->duration_ms);
          out.bitrate_kbps = positive(length->bitrate_kbps);
        }
      return;
    case Kind::Mp3: {
      auto& f = static_cast<TagLib::MPEG::File&>(file);
      const auto* p = f.audioProperties();
      const long first = p ? f.firstFrameOffset() : -1;
      if (p && detail::mpeg_length_doubtful(s, first, p->xingHeader()))
        (void)measure_length(out, size - static_cast<std::uint64_t>(first));
      return;
    }
    case Kind::Mp4:
      if (detail::mp4_cut_short(s)) (void)measure_length(out, std::nullopt);
      return;
    case Kind::OggVorbis:
    case Kind::Opus:
    case Kind::Speex:
    case Kind::OggFlac:
      if (detail::ogg_cut_short(s)) (void)measure_length(out, size);
      return;
    default:
      return;
  }
}

// `opened`: the file's metadata as it was opened, once it is. `pre`: what a batch already
// did for the file, if anything.
Result<FileTags> read_with_taglib(const std::filesystem::path& path, bool own_flac,
                                  std::optional<FileStat>& opened, const detail::Opened* pre) {
  const std::string shown = path_text(path);
  // TagLib does not say why a file did not open; the system does. Without blocking, so a
  // FIFO named like audio cannot hold the scan; only regular files are read.
  detail::Fd own(-1);
  int fd = pre ? pre->fd : -1;
  if (fd < 0) {
    if (pre && pre->error != 0)
      return fail(Error(std::strerror(pre->error)).with_context("opening " + shown));
    own.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    fd = own.get();
    if (fd < 0) return fail(Error(std::strerror(errno)).with_context("opening " + shown));
  }
  if (pre && pre->stat) {
    opened = *pre->stat;
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(shown + " is not a regular file");
    opened = file_stat_of(st);
  }
  if (!opened->is_regular) return fail(shown + " is not a regular file");
  const auto size = static_cast<std::int64_t>(opened->size);
  detail::CheckedStream stream(fd, path.native(), true);
  FileTags out;
  out.path = path;
  out.title = stem_title(path);
  if (own_flac && size > 0) {
    if (auto flac = detail::read_plain_flac(fd, opened->size, pre ? pre->head : std::string_view(),
                                            pre ? pre->tail : std::string_view()))
      if (auto tags = plain_flac_tags(std::move(*flac), out))
        return checked(std::move(*tags), size, path);
  }
  Kind kind = sniff_kind(stream);
  if (kind == Kind::Other) {
    TagLib::FileRef ref(&stream, true);
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file());
    // TagLib's MPEG reader takes any bytes named .mp3: only frames it found past what the
    // content check above looked at (junk ahead of the first frame) make it MPEG audio.
    if (mpeg && mpeg->audioProperties() && mpeg->audioProperties()->sampleRate() > 0) {
      kind = Kind::Mp3;
    } else if (ref.isNull() || mpeg) {
      Error refused =
          Error("unsupported or unrecognised file type").with_context("opening " + shown);
      return played_or(std::move(out), Have::Nothing, std::move(refused));
    } else {
      // A type without a primary kind of ours: its own tag, no pictures.
      TagLib::File* f = ref.file();
      out.format = dynamic_cast<TagLib::TrueAudio::File*>(f) ? "TTA" : "OTHER";
      if (TagLib::Tag* t = f->tag(); t && !t->isEmpty()) read_items(out, {TagKind::Other, t, {}});
      if (auto* p = f->audioProperties()) {
        out.duration_ms = static_cast<std::uint64_t>(std::max(0, p->lengthInMilliseconds()));
        out.sample_rate = positive(p->sampleRate());
        out.channels = p->channels() > 0
                           ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(p->channels()))
                           : std::nullopt;
        out.bitrate_kbps = positive(p->bitrate());
      }
      // Read by extension (an RF64 file named .wav): what plays says what it is.
      if (!out.sample_rate) {
        FileTags blank;
        blank.path = path;
        blank.title = stem_title(path);
        return played_or(std::move(blank), Have::Nothing,
                         reading_error(path, std::string(kNoAudio)));
      }
      return checked(std::move(out), size, path);
    }
  }
  Opened o = open_kind(kind, &stream);
  if (!o.file || !o.file->isValid())
    return played_or(std::move(out), Have::Nothing,
                     reading_error(path, "the file's " + o.format + " structure is not valid"));
  for (const auto& t : o.tags)
    if (t.kind == TagKind::Id3v2)
      detail::read_bomless_utf16(kind, detail::FileBytes(fd, opened->size),
                                 *static_cast<TagLib::ID3v2::Tag*>(t.tag));

  out.format = o.format;
  const TagView* chosen = nullptr;
  for (const auto& t : o.tags)
    if (t.kind == o.primary) {
      chosen = &t;
      break;
    }
  if (!chosen && !o.tags.empty()) chosen = &o.tags.front();
  if (chosen) read_chosen(out, o, *chosen);

  if (auto* p = o.file->audioProperties()) {
    out.duration_ms = static_cast<std::uint64_t>(std::max(0, p->lengthInMilliseconds()));
    out.sample_rate = positive(p->sampleRate());
    out.channels = p->channels() > 0 ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(
                                           std::min(p->channels(), 0xFFFF)))
                                     : std::nullopt;
    out.bitrate_kbps = positive(p->bitrate());
  }
  if (o.bits_per_sample) out.bit_depth = positive(*o.bits_per_sample);
  if (kind == Kind::Aac && out.duration_ms == 0) {
    if (auto a = adts_properties(stream)) {
      out.duration_ms = a->duration_ms;
      out.sample_rate = positive(static_cast<int>(a->sample_rate));
      out.channels = a->channels > 0 ? std::optional<std::uint16_t>(a->channels) : std::nullopt;
      out.bitrate_kbps = positive(static_cast<int>(a->bitrate_kbps));
    }
  }
  measure_doubtful_length(out, kind, *o.file, stream, fd, opened->size);
  // The container and its tags were read but not its audio (FLAC, Opus or AC-3 in MP4).
  if (!out.sample_rate)
    return played_or(std::move(out), Have::Tags, reading_error(path, std::string(kNoAudio)));
  return checked(std::move(out), size, path);
}

// `stat`, when given, gets the stat the size and time came from.
Result<FileTags> read_tags(const std::filesystem::path& path, bool own_flac,
                           FileStat* stat = nullptr, const detail::Opened* pre = nullptr) {
  silence_taglib();
  std::optional<FileStat> opened;
  Result<FileTags> tags = [&]() -> Result<FileTags> {
    // Hostile files must fail alone, never take the scan down.
    try {
      return read_with_taglib(path, own_flac, opened, pre);
    } catch (const std::exception& e) {
      return fail(reading_error(path, e.what()));
    } catch (...) {
      return fail(reading_error(path, "the tag reader failed"));
    }
  }();
  if (!tags) return tags;
  // The size and time of the file read, from its open descriptor.
  if (!opened) {
    auto st = stat_file(path);
    if (!st) return fail(std::move(st.error()));
    opened = *st;
  }
  tags->file_size = opened->size;
  tags->mtime = opened->mtime;
  if (stat) *stat = *opened;
  return tags;
}

}  // namespace

Result<FileTags> read_file_tags(const std::filesystem::path& path) {
  return read_tags(path, true);
}

namespace detail {

Result<FileTags> read_file_tags_with_taglib(const std::filesystem::path& path) {
  return read_tags(path, false);
}

Result<FileTags> read_file_tags(const std::filesystem::path& path, FileStat& opened,
                                const Opened* pre) {
  return read_tags(path, true, &opened, pre);
}

bool reads_as_plain_flac(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    return false;
  auto flac = read_plain_flac(fd.get(), static_cast<std::uint64_t>(st.st_size));
  return flac && plain_flac_tags(std::move(*flac), {});
}

}  // namespace detail

}  // namespace cv::core::library
