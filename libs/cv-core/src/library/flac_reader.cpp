// The FLAC metadata walk: every length is checked against the bytes left before it is used.
#include "flac_reader.hpp"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "byte_fields.hpp"
#include "cv/base/utf8.hpp"

namespace cv::core::library::detail {

namespace {

// Real files hold a handful; a file of many empty blocks is no plain file.
constexpr int kMaxBlocks = 1024;

constexpr unsigned kStreamInfo = 0, kPadding = 1, kApplication = 2, kSeekTable = 3,
                   kVorbisComment = 4, kCueSheet = 5, kPicture = 6;

class Bytes {
 public:
  // `head`: the file's first bytes when already read; used only when it holds all of them.
  // `tail`: its last bytes, when read.
  Bytes(int fd, std::uint64_t size, std::string_view head, std::string_view tail = {})
      : fd_(fd), size_(size), tail_(tail.size() <= size ? tail : std::string_view()) {
    if (!head.empty() && head.size() == std::min<std::uint64_t>(size, kFlacHeadBytes)) {
      head_data_ = head.data();
      head_size_ = head.size();
    }
  }

  // `length` bytes at `offset`, or false when they are not all in the file or not read.
  bool read(std::uint64_t offset, std::size_t length, std::string& out) {
    if (offset > size_ || length > size_ - offset) return false;
    out.resize(length);
    return read_into(offset, length, out.data());
  }

  // The same bytes into `to`, which holds `length`: what the first bytes read hold is
  // copied, the rest read from the file straight into it.
  bool read_into(std::uint64_t offset, std::size_t length, char* to) {
    if (offset > size_ || length > size_ - offset) return false;
    if (!tail_.empty() && offset >= size_ - tail_.size()) {
      tail_.copy(to, length, offset - (size_ - tail_.size()));
      return true;
    }
    if (!head_data_ && !fill_head()) return false;
    if (offset < head_size_) {
      const std::size_t held = std::min<std::uint64_t>(length, head_size_ - offset);
      std::memcpy(to, head_data_ + offset, held);
      to += held;
      offset += held;
      length -= held;
    }
    return length == 0 || pread_all(to, length, offset);
  }

 private:
  bool fill_head() {
    head_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(size_, kFlacHeadBytes));
    head_ = std::make_unique_for_overwrite<char[]>(head_size_);
    head_data_ = head_.get();
    return pread_all(head_.get(), head_size_, 0);
  }

  bool pread_all(char* to, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
      const ssize_t n = ::pread(fd_, to, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // the file shrank under the scan
      to += n;
      length -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return true;
  }

  int fd_;
  std::uint64_t size_;
  std::string_view tail_;
  std::unique_ptr<char[]> head_;
  const char* head_data_ = nullptr;
  std::size_t head_size_ = 0;
};

// Well-formed UTF-8 with no zero byte: texts TagLib would cut short or empty are left to it.
bool clean_utf8(std::string_view s) {
  return s.find('\0') == std::string_view::npos && cv::utf8::is_valid(s);
}

bool parse_comment(std::string_view b, PlainFlac& out) {
  if (b.size() < 8) return false;
  const std::uint64_t vendor = get_le32(b, 0);
  if (vendor > b.size() - 8) return false;
  std::size_t pos = 4 + static_cast<std::size_t>(vendor);
  const std::uint64_t count = get_le32(b, pos);
  pos += 4;
  if (count > (b.size() - pos) / 4) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (b.size() - pos < 4) return false;
    const std::uint64_t length = get_le32(b, pos);
    pos += 4;
    if (length > b.size() - pos) return false;
    const std::string_view entry = b.substr(pos, static_cast<std::size_t>(length));
    pos += static_cast<std::size_t>(length);
    const auto sep = entry.find('=');
    if (sep == std::string_view::npos || sep == 0) return false;
    std::string key(entry.substr(0, sep));
    for (char& c : key) {
      if (c < 0x20 || c > 0x7D) return false;
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (key == "METADATA_BLOCK_PICTURE" || key == "COVERART") return false;
    const std::string_view value = entry.substr(sep + 1);
    if (!clean_utf8(value)) return false;
    // TagLib keeps no empty values.
    if (!value.empty()) out.fields.emplace(std::move(key), value);
  }
  return true;
}

// A spare buffer as large as a usual cover at most: a thread keeps no large picture's bytes.
constexpr std::size_t kSpareBytes = std::size_t{1} << 20;

std::vector<std::uint8_t>& spare_picture() {
  thread_local std::vector<std::uint8_t> spare;
  return spare;
}

}  // namespace

std::vector<std::uint8_t> picture_buffer(std::size_t size) {
  std::vector<std::uint8_t> bytes = std::exchange(spare_picture(), {});
  // A spare too small would be copied into the larger one.
  if (bytes.capacity() < size) bytes = {};
  // Only bytes past the spare's own are zeroed.
  bytes.resize(size);
  return bytes;
}

void give_back_picture_buffer(std::vector<std::uint8_t>&& bytes) {
  if (bytes.capacity() == 0 || bytes.capacity() > kSpareBytes) return;
  // Its size stays: a next picture no longer than it is not zeroed first.
  bytes.resize(bytes.capacity());
  spare_picture() = std::move(bytes);
}

namespace {

// The picture block of `length` bytes at `at`: its fields read one by one, mostly from the
// first bytes read already, and its data read once, into the picture itself.
bool read_picture(Bytes& bytes, std::uint64_t at, std::uint64_t length, PlainFlac& out) {
  if (length < 32) return false;
  std::string field;
  auto u32 = [&](std::uint64_t pos, std::uint64_t& v) {
    if (!bytes.read(at + pos, 4, field)) return false;
    v = get_be(field, 0, 4);
    return true;
  };
  FlacPicture p;
  std::uint64_t type = 0, mime = 0, description = 0, size = 0;
  if (!u32(0, type) || !u32(4, mime)) return false;
  p.front = type == 3;
  std::uint64_t pos = 8;
  if (pos + mime + 24 > length || !bytes.read(at + pos, mime, p.mime) || !clean_utf8(p.mime))
    return false;
  pos += mime;
  if (!u32(pos, description)) return false;
  pos += 4;
  if (pos + description + 20 > length) return false;
  pos += description + 16;  // the description, width, height, depth and colours
  if (!u32(pos, size)) return false;
  pos += 4;
  if (pos + size > length) return false;
  p.data = picture_buffer(size);
  if (!bytes.read_into(at + pos, size, reinterpret_cast<char*>(p.data.data()))) return false;
  out.pictures.push_back(std::move(p));
  return true;
}

// ---- frames ----

std::uint8_t crc8(std::string_view b) {
  std::uint8_t crc = 0;
  for (const char c : b) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k)
      crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// Over a whole frame, its own CRC included: 0 where the frame is whole.
std::uint16_t crc16(std::string_view b) {
  std::uint16_t crc = 0;
  for (const char c : b) {
    crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(c) << 8);
    for (int k = 0; k < 8; ++k)
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

struct FrameHeader {
  std::size_t at = 0;  // in the bytes searched
  std::uint64_t first = 0;
  std::uint32_t blocksize = 0;
};

// A frame header at `at`, checked field by field and by its CRC.
std::optional<FrameHeader> frame_header(std::string_view b, std::size_t at,
                                        const FlacStreamInfo& info) {
  auto u = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  if (b.size() - at < 6 || u(at) != 0xFF || (u(at + 1) & 0xFE) != 0xF8) return std::nullopt;
  const bool variable = u(at + 1) & 1;
  const unsigned size_code = u(at + 2) >> 4, rate_code = u(at + 2) & 0xF;
  const unsigned channels = u(at + 3) >> 4, depth = (u(at + 3) >> 1) & 7;
  if (size_code == 0 || rate_code == 15 || channels > 10 || depth == 3 || (u(at + 3) & 1))
    return std::nullopt;
  // The frame or sample number, coded as UTF-8 is, up to 36 bits.
  std::size_t pos = at + 4;
  const unsigned lead = u(pos++);
  int more = 0;
  std::uint64_t number = lead;
  if (lead >= 0x80) {
    while (more < 7 && (lead & (0x40u >> more))) ++more;
    if (more == 0 || more > 6 || (more == 6 && !variable)) return std::nullopt;
    number = lead & (0x3Fu >> more);
  }
  for (int k = 0; k < more; ++k) {
    if (pos >= b.size() || (u(pos) & 0xC0) != 0x80) return std::nullopt;
    number = (number << 6) | (u(pos++) & 0x3F);
  }
  std::uint32_t blocksize = 0;
  if (size_code == 1) blocksize = 192;
  if (size_code >= 2 && size_code <= 5) blocksize = 576u << (size_code - 2);
  if (size_code >= 8) blocksize = 256u << (size_code - 8);
  const std::size_t extra = (size_code == 6   ? 1
                             : size_code == 7 ? 2
                                              : 0) +
                            (rate_code == 12                      ? 1
                             : rate_code == 13 || rate_code == 14 ? 2
                                                                  : 0);
  if (b.size() - pos < extra + 1) return std::nullopt;
  if (size_code == 6) blocksize = u(pos) + 1;
  if (size_code == 7) blocksize = (u(pos) << 8 | u(pos + 1)) + 1;
  pos += extra;
  if (crc8(b.substr(at, pos - at)) != u(pos)) return std::nullopt;
  if (info.max_blocksize != 0 && blocksize > info.max_blocksize) return std::nullopt;
  // A stream of one block size numbers its frames, any other its samples.
  const std::uint64_t first =
      variable ? number
               : number * (info.min_blocksize == info.max_blocksize && info.max_blocksize != 0
                               ? info.max_blocksize
                               : blocksize);
  return FrameHeader{at, first, blocksize};
}

}  // namespace

FlacStreamInfo parse_stream_info(std::string_view b) {
  FlacStreamInfo info;
  if (b.size() < 34) return info;
  info.min_blocksize = static_cast<std::uint16_t>(get_be(b, 0, 2));
  info.max_blocksize = static_cast<std::uint16_t>(get_be(b, 2, 2));
  info.max_framesize = static_cast<std::uint32_t>(get_be(b, 7, 3));
  const auto flags = static_cast<std::uint32_t>(get_be(b, 10, 4));
  info.sample_rate = flags >> 12;
  info.channels = static_cast<std::uint16_t>(((flags >> 9) & 7) + 1);
  info.bits_per_sample = static_cast<std::uint16_t>(((flags >> 4) & 31) + 1);
  info.samples = (static_cast<std::uint64_t>(flags & 0xF) << 32) | get_be(b, 14, 4);
  return info;
}

std::uint64_t flac_tail_bytes(const FlacStreamInfo& info, int frames) {
  // Where the stream info does not say how large a frame can be, a frame of samples stored
  // as they are (the largest an encoder writes) with its header.
  const std::uint64_t frame =
      info.max_framesize != 0
          ? info.max_framesize
          : static_cast<std::uint64_t>(info.max_blocksize != 0 ? info.max_blocksize : 65535) *
                    info.channels * ((info.bits_per_sample + 7) / 8) +
                32;
  return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(frames) * frame + 64, 4096, 1 << 20);
}

FlacEnd flac_stream_end(const FlacStreamInfo& info, std::string_view tail) {
  // The last headers, latest first; a sync in a frame's data that passes the header's checks
  // is told from a real header by the frame before it or by its own CRC.
  constexpr std::size_t kMostHeaders = 64;
  std::vector<FrameHeader> found;
  for (std::size_t end = tail.size(); end > 0 && found.size() < kMostHeaders;) {
    const void* p = ::memrchr(tail.data(), 0xFF, end);
    if (!p) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(p) - tail.data());
    end = at;
    auto h = frame_header(tail, at, info);
    if (!h) continue;
    // The common case: the last frame ends the stream where the stream info says.
    if (info.samples != 0 && h->first + h->blocksize == info.samples) return {true, {}};
    found.push_back(*h);
  }
  auto held = [&](std::uint64_t samples) -> FlacEnd {
    if (samples == 0 || (info.samples != 0 && samples >= info.samples)) return {true, {}};
    return {true, samples};
  };
  for (std::size_t k = 0; k < found.size(); ++k) {
    const FrameHeader& last = found[k];
    if (crc16(tail.substr(last.at)) == 0) return held(last.first + last.blocksize);
    for (std::size_t j = k + 1; j < found.size(); ++j)
      if (found[j].first + found[j].blocksize == last.first) return held(last.first);
  }
  return {};
}

std::optional<FlacLength> flac_length(std::uint64_t samples, std::uint32_t sample_rate,
                                      std::uint64_t audio_bytes) {
  if (samples == 0 || sample_rate == 0) return std::nullopt;
  constexpr double kMax = std::numeric_limits<int>::max();
  const double length = static_cast<double>(samples) * 1000.0 / sample_rate;
  const double rate = static_cast<double>(audio_bytes) * 8.0 / length;
  if (length + 0.5 >= kMax || rate + 0.5 >= kMax) return std::nullopt;
  return FlacLength{static_cast<int>(length + 0.5), static_cast<int>(rate + 0.5)};
}

namespace {

// The stream's end from the file's last bytes: `tail`, read already, then the last frame,
// then the last two, each only where the bytes before do not tell. In a whole file the last
// frame's header alone tells, and it mostly lies in the last few KiB.
std::optional<std::uint64_t> held_by_frames(Bytes& bytes, std::uint64_t size,
                                            std::uint64_t audio_bytes, const FlacStreamInfo& info,
                                            std::string_view tail) {
  FlacEnd end = flac_stream_end(
      info, tail.substr(tail.size() - std::min<std::uint64_t>(tail.size(), audio_bytes)));
  std::string more;
  for (int frames = 1; frames <= 2 && !end.told; ++frames) {
    const std::uint64_t wider = std::min(flac_tail_bytes(info, frames), audio_bytes);
    if (wider <= std::max<std::uint64_t>(tail.size(), more.size())) continue;
    if (!bytes.read(size - wider, wider, more)) break;
    end = flac_stream_end(info, more);
  }
  return end.held;
}

}  // namespace

std::optional<PlainFlac> read_plain_flac(int fd, std::uint64_t size, std::string_view head,
                                         std::string_view tail) {
  constexpr std::uint64_t kId3v1 = 128;
  if (size < kId3v1 + 4 + 4 + 34) return std::nullopt;
  Bytes bytes(fd, size, head, tail);
  std::string buf;
  if (!bytes.read(0, 4, buf) || buf != "fLaC") return std::nullopt;
  PlainFlac out;
  bool comment = false;
  std::uint64_t offset = 4;
  int blocks = 0;
  for (bool first = true, last = false; !last; first = false) {
    if (++blocks > kMaxBlocks) return std::nullopt;
    if (!bytes.read(offset, 4, buf)) return std::nullopt;
    const auto h = static_cast<unsigned char>(buf[0]);
    last = (h & 0x80) != 0;
    const unsigned type = h & 0x7F;
    const auto length = static_cast<std::uint32_t>(get_be(buf, 1, 3));
    offset += 4;
    if (length > size - offset) return std::nullopt;
    if (first != (type == kStreamInfo)) return std::nullopt;
    switch (type) {
      case kStreamInfo:
        if (length != 34 || !bytes.read(offset, length, buf)) return std::nullopt;
        out.info = parse_stream_info(buf);
        break;
      case kVorbisComment:
        if (comment || length == 0 || !bytes.read(offset, length, buf)) return std::nullopt;
        if (!parse_comment(buf, out)) return std::nullopt;
        comment = true;
        break;
      case kPicture:
        if (!read_picture(bytes, offset, length, out)) return std::nullopt;
        break;
      case kApplication:
      case kCueSheet:
        if (length == 0) return std::nullopt;
        break;
      case kPadding:
      case kSeekTable:
        break;
      default:
        return std::nullopt;
    }
    offset += length;
  }
  out.audio_bytes = size - offset;
  // The last frames tell whether the file holds the stream whole; the same read shows an
  // ID3v1 tag.
  const std::uint64_t tail_size = std::min<std::uint64_t>(kFlacTailBytes, size);
  std::string& last = buf;
  if (!bytes.read(size - tail_size, static_cast<std::size_t>(tail_size), last)) return std::nullopt;
  // An ID3v1 tag behind the stream takes its bytes out of the length TagLib rates, and is
  // the tag read where no comment has fields: it is weighed only where it could change
  // either.
  const auto& info = out.info;
  const auto whole = flac_length(info.samples, info.sample_rate, out.audio_bytes);
  const bool tail_matters =
      !comment || out.fields.empty() || out.audio_bytes < kId3v1 || !whole ||
      whole != flac_length(info.samples, info.sample_rate, out.audio_bytes - kId3v1);
  if (tail_matters && last.compare(tail_size - kId3v1, 3, "TAG") == 0) return std::nullopt;
  out.held = held_by_frames(bytes, size, out.audio_bytes, info, last);
  return out;
}

std::optional<FlacHeld> flac_stream_held(int fd, std::uint64_t size, std::uint64_t offset) {
  Bytes bytes(fd, size, {});
  std::string buf;
  if (!bytes.read(offset, 8, buf) || buf.compare(0, 4, "fLaC") != 0 ||
      (static_cast<unsigned char>(buf[4]) & 0x7F) != kStreamInfo)
    return std::nullopt;
  if (!bytes.read(offset + 8, 34, buf)) return std::nullopt;
  const FlacStreamInfo info = parse_stream_info(buf);
  // The frames begin behind the last metadata block.
  offset += 4;
  for (int blocks = 0;; ++blocks) {
    if (blocks > kMaxBlocks || !bytes.read(offset, 4, buf)) return std::nullopt;
    offset += 4 + get_be(buf, 1, 3);
    if (static_cast<unsigned char>(buf[0]) & 0x80) break;
  }
  if (offset >= size) return std::nullopt;
  const std::uint64_t tail_size = std::min(flac_tail_bytes(info, 1), size - offset);
  if (!bytes.read(size - tail_size, static_cast<std::size_t>(tail_size), buf)) return std::nullopt;
  const auto held = held_by_frames(bytes, size, size - offset, info, buf);
  if (!held) return std::nullopt;
  return FlacHeld{*held, size - offset};
}

}  // namespace cv::core::library::detail
