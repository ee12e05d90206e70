#include "audio_length.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cv::core::library::detail {

namespace {

using TagLib::ByteVector;

unsigned byte_at(const ByteVector& v, unsigned i) {
  return static_cast<unsigned char>(v[i]);
}

ByteVector read_at(TagLib::IOStream& s, long offset, unsigned long n) {
  s.seek(offset);
  return s.readBlock(n);
}

// ---- MPEG ----

struct Frame {
  unsigned kind = 0;  // version, layer and sample rate: what every frame of a stream shares
  unsigned kbps = 0;
  unsigned length = 0;
};

std::optional<Frame> mpeg_frame(const ByteVector& b, unsigned at) {
  if (b.size() < 4 || at > b.size() - 4 || byte_at(b, at) != 0xFF ||
      (byte_at(b, at + 1) & 0xE0) != 0xE0)
    return std::nullopt;
  const unsigned version = (byte_at(b, at + 1) >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const unsigned layer = (byte_at(b, at + 1) >> 1) & 3;    // 1: III, 2: II, 3: I
  const unsigned rate_index = (byte_at(b, at + 2) >> 2) & 3;
  const unsigned bitrate_index = byte_at(b, at + 2) >> 4;
  const unsigned padding = (byte_at(b, at + 2) >> 1) & 1;
  // A free-format frame gives no length of its own.
  if (version == 1 || layer == 0 || rate_index == 3 || bitrate_index == 0 || bitrate_index == 15)
    return std::nullopt;
  static constexpr unsigned kRates[] = {44100, 48000, 32000};
  static constexpr unsigned short kKbps[2][3][16] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
  const unsigned mpeg1 = version == 3;
  const unsigned rate = kRates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const unsigned l = 3 - layer;  // 0: I, 1: II, 2: III
  const unsigned kbps = kKbps[mpeg1 ? 0 : 1][l][bitrate_index];
  const unsigned length = l == 0             ? (12 * kbps * 1000 / rate + padding) * 4
                          : l == 2 && !mpeg1 ? 72 * kbps * 1000 / rate + padding
                                             : 144 * kbps * 1000 / rate + padding;
  return Frame{version << 4 | layer << 2 | rate_index, kbps, length};
}

// Whether frames of another bit rate than `first`'s lie in the block: from the first place a
// frame of the stream's kind follows another, frame by frame to the block's end.
bool other_rates_in(const ByteVector& b, const Frame& first) {
  for (unsigned at = 0; b.size() >= 4 && at <= b.size() - 4; ++at) {
    const auto f = mpeg_frame(b, at);
    if (!f || f->kind != first.kind) continue;
    const auto next = mpeg_frame(b, at + f->length);
    if (!next || next->kind != first.kind) continue;
    for (auto g = f; g && g->kind == first.kind; g = mpeg_frame(b, at)) {
      if (g->kbps != first.kbps) return true;
      at += g->length;
    }
    return false;
  }
  return false;
}

}  // namespace

bool mpeg_length_doubtful(TagLib::IOStream& s, long first_frame,
                          const TagLib::MPEG::XingHeader* xing) {
  const long end = s.length();
  if (first_frame < 0 || first_frame >= end) return false;
  if (xing) {
    // Encoders count the stream's bytes a frame more or less.
    constexpr long kSlack = 2048;
    const auto claimed = static_cast<long>(xing->totalSize());
    return claimed > 0 && end - first_frame + kSlack < claimed;
  }
  const auto first = mpeg_frame(read_at(s, first_frame, 4), 0);
  if (!first) return false;
  // The frames at the start and at three places further on: a VBR stream that begins in
  // silence keeps its first frames' low rate for seconds.
  constexpr unsigned long kBlock = 4096;
  for (int quarter = 0; quarter < 4; ++quarter) {
    const long at = first_frame + (end - first_frame) / 4 * quarter;
    if (other_rates_in(read_at(s, at, kBlock), *first)) return true;
  }
  return false;
}

bool mp4_cut_short(TagLib::IOStream& s) {
  const long end = s.length();
  long pos = 0;
  for (int boxes = 0; boxes < 1024 && end - pos >= 8; ++boxes) {
    const ByteVector h = read_at(s, pos, 16);
    if (h.size() < 8) return false;
    for (unsigned i = 4; i < 8; ++i)
      if (byte_at(h, i) < 0x20 || byte_at(h, i) > 0x7E) return false;  // not a box: junk
    std::uint64_t size = h.toUInt(0U, true);
    if (size == 1 && h.size() == 16) size = static_cast<std::uint64_t>(h.toLongLong(8U, true));
    if (size < 8) return false;  // to the end of the file, or not a box
    if (size > static_cast<std::uint64_t>(end - pos)) return true;
    pos += static_cast<long>(size);
  }
  return false;
}

bool ogg_cut_short(TagLib::IOStream& s) {
  const long end = s.length();
  // The last page begins in the file's last 8 KiB, or in its last 64 KiB where pages are
  // as large as they can be.
  constexpr long kLargestPage = 27 + 255 + 255 * 255;
  for (const long span : {8192L, kLargestPage}) {
    const long from = std::max(0L, end - span);
    const ByteVector b = read_at(s, from, static_cast<unsigned long>(end - from));
    const std::string_view bytes(b.data(), b.size());
    for (auto at = bytes.rfind("OggS"); at != std::string_view::npos;
         at = at > 0 ? bytes.rfind("OggS", at - 1) : std::string_view::npos) {
      const auto a = static_cast<unsigned>(at);
      if (b.size() - a < 27) return true;  // the last page's header is cut short itself
      if (byte_at(b, a + 4) != 0 || byte_at(b, a + 5) > 7) continue;  // not a page
      const unsigned segments = byte_at(b, a + 26);
      if (b.size() - a < 27 + segments) return true;
      unsigned size = 27 + segments;
      for (unsigned i = 0; i < segments; ++i) size += byte_at(b, a + 27 + i);
      return size > b.size() - a;
    }
    if (from == 0) return false;
  }
  return false;
}

}  // namespace cv::core::library::detail
