// Files whose tags are ID3v2 (with APE and ID3v1 beside them in MPEG): MP3, ADTS, WAV and
// AIFF; a tag TagLib cut short is read again, and the tags behind the first are read too.
#include <taglib/aifffile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <iterator>

#include "bomless_utf16.hpp"
#include "tag_completeness.hpp"
#include "tag_read_parts.hpp"

namespace cv::core::library::detail {

namespace {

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
  const auto fixed = id3v2_without_empty_frames(s.readBlock(size));
  if (!fixed) return nullptr;
  auto again = std::make_unique<DetachedId3v2>(*fixed);
  if (again->tag()->frameList().size() <= read.frameList().size()) return nullptr;
  return again;
}

// The ID3v2 tags that follow the one at the start of the file, up to the audio. TagLib reads
// only the first.
void add_id3v2_behind(OpenedTags& o, TagLib::IOStream& s) {
  constexpr int kMostBehind = 7;
  constexpr long kLargest = 32 << 20;  // beyond any cover a tagger embeds
  s.seek(0);
  long offset = static_cast<long>(id3v2_size(s.readBlock(10)));
  for (int n = 0; n < kMostBehind && offset > 0; ++n) {
    s.seek(offset);
    const auto size = static_cast<long>(id3v2_size(s.readBlock(10)));
    if (size == 0 || size > kLargest || size > s.length() - offset) break;
    s.seek(offset);
    const TagLib::ByteVector bytes = s.readBlock(static_cast<unsigned long>(size));
    auto tag = std::make_unique<DetachedId3v2>(bytes);
    if (!tag->tag()->frameList().isEmpty()) {
      // Text without a byte-order mark is read from this tag's own bytes, not the first tag's.
      read_bomless_utf16(*tag->tag(), [&] { return std::string(bytes.data(), bytes.size()); });
      add_tag(o, TagKind::Id3v2, tag->tag(), id3v2_pictures(tag->tag()));
      o.behind.push_back(std::move(tag));
    }
    offset += size;
  }
}

}  // namespace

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

void open_mpeg(OpenedTags& o, TagLib::IOStream* s) {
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

void open_wav(OpenedTags& o, TagLib::IOStream* s) {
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

void open_aiff(OpenedTags& o, TagLib::IOStream* s) {
  auto f = std::make_unique<TagLib::RIFF::AIFF::File>(s, true);
  if (f->isValid()) {
    if (f->hasID3v2Tag()) add_tag(o, TagKind::Id3v2, f->tag(), id3v2_pictures(f->tag()));
    if (auto* p = f->audioProperties()) o.bits_per_sample = p->bitsPerSample();
  }
  o.file = std::move(f);
}

}  // namespace cv::core::library::detail
