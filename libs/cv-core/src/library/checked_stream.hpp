#pragma once
// File descriptors for the tag reader and writer: one that closes itself, and a TagLib
// stream over one that remembers the first failed system call. TagLib's own file stream
// drops write errors, so a full disk would go unnoticed. TagLib reads in many small
// blocks; the stream serves them from one larger read ahead.

#include <taglib/tiostream.h>

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

namespace cv::core::library::detail {

// Closes a descriptor when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  // The close's own failure, which for a written file can be the first sign of a full disk.
  int close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

class CheckedStream final : public TagLib::IOStream {
 public:
  // Borrows `fd`; the caller closes it. `name` is what TagLib is told the file is called.
  CheckedStream(int fd, std::string name, bool read_only);
  ~CheckedStream() override;
  CheckedStream(const CheckedStream&) = delete;
  CheckedStream& operator=(const CheckedStream&) = delete;

  TagLib::FileName name() const override;
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start = 0,
              unsigned long replace = 0) override;
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
  bool readOnly() const override;
  bool isOpen() const override;
  void seek(long offset, Position p = Beginning) override;
  long tell() const override;
  long length() override;
  void truncate(long length) override;

  // The errno of the first failure, or 0. After a failure every further write is dropped.
  int error() const { return error_; }

 private:
  bool read_at(long offset, char* out, std::size_t n, std::size_t* got);
  // Copies what the read-ahead holds at the position; false when it holds nothing there.
  bool from_ahead(long offset, char* out, std::size_t n, std::size_t* got);
  bool write_at(long offset, const char* data, std::size_t n);
  void failed(int err);
  // Anything written makes the read-ahead and the known length stale.
  void wrote() {
    ahead_size_ = 0;
    length_ = -1;
  }

  int fd_;
  std::string name_;
  bool read_only_;
  long position_ = 0;
  int error_ = 0;
  std::unique_ptr<char[]> ahead_;  // the bytes from ahead_start_, as the last fill read them
  std::size_t ahead_size_ = 0;
  long ahead_start_ = 0;
  bool ahead_at_end_ = false;  // the fill reached the end of the file
  std::size_t fill_ = 0;       // the size of the next fill, 0 before the first
  long length_ = -1;           // from the last fstat, until a write
};

}  // namespace cv::core::library::detail
