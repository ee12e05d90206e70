#pragma once
// Integers stored in tag structures, read from and appended to byte strings. Readers take
// the position of the first byte; the caller has checked that the bytes are there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv::core::library::detail {

inline unsigned byte_at(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]);
}

// Big-endian, `n` bytes (at most 8).
inline std::uint64_t get_be(std::string_view b, std::size_t at, unsigned n) {
  std::uint64_t x = 0;
  for (unsigned i = 0; i < n; ++i) x = (x << 8) | byte_at(b, at + i);
  return x;
}

inline std::uint32_t get_le32(std::string_view b, std::size_t at) {
  return byte_at(b, at) | byte_at(b, at + 1) << 8 | byte_at(b, at + 2) << 16 |
         static_cast<std::uint32_t>(byte_at(b, at + 3)) << 24;
}

// Seven bits a byte, as ID3v2 keeps sizes; the plain integer where a byte has its top bit
// set, as writers that got it wrong stored it and as TagLib then reads it.
inline std::uint32_t get_synchsafe(std::string_view b, std::size_t at) {
  std::uint32_t x = 0;
  for (unsigned i = 0; i < 4; ++i) {
    if (byte_at(b, at + i) & 0x80) return static_cast<std::uint32_t>(get_be(b, at, 4));
    x = (x << 7) | byte_at(b, at + i);
  }
  return x;
}

inline void put_be(std::string& out, std::uint64_t v, unsigned n) {
  for (unsigned i = n; i-- > 0;) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put_le32(std::string& out, std::uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put_synchsafe(std::string& out, std::uint32_t v) {
  for (int shift = 21; shift >= 0; shift -= 7)
    out.push_back(static_cast<char>((v >> shift) & 0x7F));
}

// Overwrites `n` big-endian bytes at `at`.
inline void set_be(std::string& b, std::size_t at, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * (n - 1 - i))) & 0xFF);
}

inline void set_le32(std::string& b, std::size_t at, std::uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ASCII letters folded to upper case, as tag keys are compared.
inline std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace cv::core::library::detail
