#pragma once
// Parts of an open file, read where they lie, and a copy of it with parts replaced: the tag
// structures a save edits are small beside the audio, which is copied but never held whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv::core::library::detail {

class FileBytes {
 public:
  FileBytes(int fd, std::uint64_t length) : fd_(fd), length_(length) {}

  std::uint64_t length() const { return length_; }

  // `n` bytes from `offset`, fewer at the end of the file. A failed read gives fewer bytes
  // and is remembered.
  std::string read(std::uint64_t offset, std::uint64_t n) const;

  bool starts_with(std::uint64_t offset, std::string_view magic) const {
    return read(offset, magic.size()) == magic;
  }

  // The errno of the first failed read, or 0.
  int error() const { return error_; }

 private:
  int fd_;
  std::uint64_t length_;
  mutable int error_ = 0;
};

// `length` bytes from `offset` of the original give way to `bytes` (an insertion when
// `length` is 0).
struct Splice {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string bytes;
};

// Writes the whole of `from` into `to` with the splices made, which must not overlap; they
// are taken in the order of their offsets. 0, or the errno of the failed read or write.
int copy_with_splices(int from, int to, std::vector<Splice> splices);

}  // namespace cv::core::library::detail
