// The FLAC metadata walk: every length is checked against the bytes left before it is used.
#include "flac_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace cv::core::library::detail {

namespace {

// The block headers, the stream info and a usual comment fit one small read; a picture or a
// long comment past it is read on its own. (Padding is skipped, never read.)
constexpr std::size_t kHead = 4096;

// Real files hold a handful; a file of many empty blocks is no plain file.
constexpr int kMaxBlocks = 1024;

constexpr unsigned kStreamInfo = 0, kPadding = 1, kApplication = 2, kSeekTable = 3,
                   kVorbisComment = 4, kCueSheet = 5, kPicture = 6;

class Bytes {
 public:
  // `head`: the file's first bytes when already read; used only when it holds all of them.
  Bytes(int fd, std::uint64_t size, std::string_view head) : fd_(fd), size_(size) {
    if (!head.empty() && head.size() == std::min<std::uint64_t>(size, kHead)) {
      head_data_ = head.data();
      head_size_ = head.size();
    }
  }

  // `length` bytes at `offset`, or false when they are not all in the file or not read.
  bool read(std::uint64_t offset, std::size_t length, std::string& out) {
    if (offset > size_ || length > size_ - offset) return false;
    if (!head_data_ && !fill_head()) return false;
    if (offset + length <= head_size_) {
      out.assign(head_data_ + offset, length);
      return true;
    }
    out.resize(length);
    return pread_all(out.data(), length, offset);
  }

 private:
  bool fill_head() {
    head_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(size_, kHead));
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
  std::unique_ptr<char[]> head_;
  const char* head_data_ = nullptr;
  std::size_t head_size_ = 0;
};

std::uint32_t be32(std::string_view b, std::size_t at) {
  auto u = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i]));
  };
  return (u(at) << 24) | (u(at + 1) << 16) | (u(at + 2) << 8) | u(at + 3);
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  auto u = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i]));
  };
  return u(at) | (u(at + 1) << 8) | (u(at + 2) << 16) | (u(at + 3) << 24);
}

// Well-formed UTF-8 with no zero byte: texts TagLib would cut short or empty are left to it.
bool clean_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    char32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool parse_comment(std::string_view b, PlainFlac& out) {
  if (b.size() < 8) return false;
  const std::uint64_t vendor = le32(b, 0);
  if (vendor > b.size() - 8) return false;
  std::size_t pos = 4 + static_cast<std::size_t>(vendor);
  const std::uint64_t count = le32(b, pos);
  pos += 4;
  if (count > (b.size() - pos) / 4) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (b.size() - pos < 4) return false;
    const std::uint64_t length = le32(b, pos);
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

bool parse_picture(std::string_view b, PlainFlac& out) {
  if (b.size() < 32) return false;
  FlacPicture p;
  p.front = be32(b, 0) == 3;
  std::uint64_t pos = 4;
  const std::uint64_t mime = be32(b, pos);
  pos += 4;
  if (pos + mime + 24 > b.size()) return false;
  p.mime.assign(b.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(mime)));
  if (!clean_utf8(p.mime)) return false;
  pos += mime;
  const std::uint64_t description = be32(b, static_cast<std::size_t>(pos));
  pos += 4;
  if (pos + description + 20 > b.size()) return false;
  pos += description + 16;  // the description, width, height, depth and colours
  const std::uint64_t length = be32(b, static_cast<std::size_t>(pos));
  pos += 4;
  if (pos + length > b.size()) return false;
  const auto* data = reinterpret_cast<const std::uint8_t*>(b.data()) + pos;
  p.data.assign(data, data + length);
  out.pictures.push_back(std::move(p));
  return true;
}

}  // namespace

std::optional<FlacLength> flac_length(std::uint64_t samples, std::uint32_t sample_rate,
                                      std::uint64_t audio_bytes) {
  if (samples == 0 || sample_rate == 0) return std::nullopt;
  constexpr double kMax = std::numeric_limits<int>::max();
  const double length = static_cast<double>(samples) * 1000.0 / sample_rate;
  const double rate = static_cast<double>(audio_bytes) * 8.0 / length;
  if (length + 0.5 >= kMax || rate + 0.5 >= kMax) return std::nullopt;
  return FlacLength{static_cast<int>(length + 0.5), static_cast<int>(rate + 0.5)};
}

std::optional<PlainFlac> read_plain_flac(int fd, std::uint64_t size, std::string_view head) {
  constexpr std::uint64_t kId3v1 = 128;
  if (size < kId3v1 + 4 + 4 + 34) return std::nullopt;
  Bytes bytes(fd, size, head);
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
    const std::uint32_t length = be32(buf, 0) & 0xFFFFFF;
    offset += 4;
    if (length > size - offset) return std::nullopt;
    if (first != (type == kStreamInfo)) return std::nullopt;
    switch (type) {
      case kStreamInfo: {
        if (length != 34 || !bytes.read(offset, length, buf)) return std::nullopt;
        const std::uint32_t flags = be32(buf, 10);
        out.sample_rate = flags >> 12;
        out.channels = static_cast<std::uint16_t>(((flags >> 9) & 7) + 1);
        out.bits_per_sample = static_cast<std::uint16_t>(((flags >> 4) & 31) + 1);
        out.samples = (static_cast<std::uint64_t>(flags & 0xF) << 32) | be32(buf, 14);
        break;
      }
      case kVorbisComment:
        if (comment || length == 0 || !bytes.read(offset, length, buf)) return std::nullopt;
        if (!parse_comment(buf, out)) return std::nullopt;
        comment = true;
        break;
      case kPicture:
        if (!bytes.read(offset, length, buf) || !parse_picture(buf, out)) return std::nullopt;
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
  // An ID3v1 tag behind the stream takes its bytes out of the length TagLib rates, and is
  // the tag read where no comment has fields: it is looked for only where it could change
  // either, so a long track's file is mostly read in one piece.
  const auto whole = flac_length(out.samples, out.sample_rate, out.audio_bytes);
  const bool tail_matters =
      !comment || out.fields.empty() || out.audio_bytes < kId3v1 || !whole ||
      whole != flac_length(out.samples, out.sample_rate, out.audio_bytes - kId3v1);
  if (tail_matters && (!bytes.read(size - kId3v1, 3, buf) || buf == "TAG")) return std::nullopt;
  return out;
}

}  // namespace cv::core::library::detail
