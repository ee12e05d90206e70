#pragma once
// Every digest the system computes, in one place: SHA-256 (the cover cache's file names, the
// daemon's release archive and its record), MD5 (Last.fm's signatures) and SipHash-1-3 (the
// migration checksums), with their lower-case hex forms. The names and checksums they make
// are stored, so each stays the same function of the same bytes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"

namespace cv::digest {

using Sha256Sum = std::array<std::uint8_t, 32>;
using Md5Sum = std::array<std::uint8_t, 16>;

Sha256Sum sha256(std::string_view bytes);
Md5Sum md5(std::string_view bytes);

// SHA-256 computed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  // The digest of every piece so far; the object is spent afterwards.
  Sha256Sum finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 of a file's bytes, read a block at a time. Errors: the system's text
// (files::os_error_text) of the open or the read that failed.
Result<Sha256Sum> sha256_file(const std::filesystem::path& path);

// SipHash-1-3 (64-bit) with the given key words.
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// Two lower-case hex digits a byte.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace cv::digest
