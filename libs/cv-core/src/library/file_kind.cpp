#include "file_kind.hpp"

#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>

#include <cstring>

namespace cv::core::library::detail {

namespace {

// TagLib's own diagnostics would flood standard error on hostile files.
class SilentListener final : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

// Tags skipped before the content is looked at; a file of nothing but tags is no audio.
constexpr int kMaxLeadingTags = 8;

}  // namespace

void silence_taglib() {
  static SilentListener listener;
  static const bool once = [] {
    TagLib::setDebugListener(&listener);
    return true;
  }();
  (void)once;
}

// Size of an ID3v2 tag at the start of the data (header, body, footer), or 0.
std::size_t id3v2_size(const TagLib::ByteVector& head) {
  if (head.size() < 10 || !head.startsWith("ID3")) return 0;
  std::size_t body = 0;
  for (int i = 6; i < 10; ++i) {
    const auto b = static_cast<unsigned char>(head[i]);
    if (b & 0x80) return 0;
    body = (body << 7) | b;
  }
  const bool footer = static_cast<unsigned char>(head[5]) & 0x10;
  return 10 + body + (footer ? 10 : 0);
}

long leading_id3v2_end(TagLib::IOStream& stream) {
  long offset = 0;
  for (int tags = 0; tags < kMaxLeadingTags; ++tags) {
    stream.seek(offset);
    const std::size_t skip = id3v2_size(stream.readBlock(10));
    if (skip == 0) break;
    offset += static_cast<long>(skip);
  }
  return offset;
}

Kind sniff_kind(TagLib::IOStream& stream) {
  stream.seek(leading_id3v2_end(stream));
  const TagLib::ByteVector head = stream.readBlock(64);
  // Compared in place: a ByteVector per magic would cost allocations for every file.
  auto at = [&](unsigned offset, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return head.size() >= offset + n && std::memcmp(head.data() + offset, magic, n) == 0;
  };
  Kind kind = Kind::Other;
  if (at(0, "fLaC")) {
    kind = Kind::Flac;
  } else if (at(0, "OggS")) {
    // The first page's packet names the codec.
    if (at(28, "\x01vorbis"))
      kind = Kind::OggVorbis;
    else if (at(28, "OpusHead"))
      kind = Kind::Opus;
    else if (at(28, "Speex   "))
      kind = Kind::Speex;
    else if (at(28,
                "\x7f"
                "FLAC"))
      kind = Kind::OggFlac;
  } else if (at(0, "RIFF") && at(8, "WAVE")) {
    kind = Kind::Wav;
  } else if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) {
    kind = Kind::Aiff;
  } else if (at(4, "ftyp")) {
    kind = Kind::Mp4;
  } else if (at(0, "MAC ")) {
    kind = Kind::Ape;
  } else if (at(0, "MPCK") || at(0, "MP+")) {
    kind = Kind::Mpc;
  } else if (at(0, "wvpk")) {
    kind = Kind::WavPack;
  } else if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
             (static_cast<unsigned char>(head[1]) & 0xF6) == 0xF0) {
    kind = Kind::Aac;  // ADTS: frame sync with layer bits 00
  } else if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
             (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0) {
    kind = Kind::Mp3;
  } else {
    stream.seek(0);
    // MPEG frames after some junk.
    if (TagLib::MPEG::File::isSupported(&stream)) kind = Kind::Mp3;
  }
  stream.seek(0);
  return kind;
}

}  // namespace cv::core::library::detail
