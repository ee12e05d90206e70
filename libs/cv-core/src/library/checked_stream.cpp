#include "checked_stream.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace cv::core::library::detail {

namespace {
constexpr std::size_t kChunk = 1 << 20;
// One read serves the small reads of a tag's headers and frames. Fills start small, as most
// readers look at a few places far apart (the head, the tail), and double while the reads
// go on past one fill into the next, up to a FLAC file's metadata with its cover.
constexpr std::size_t kFirstFill = 4 << 10;
constexpr std::size_t kAhead = 64 << 10;
// The read-ahead buffer a finished stream leaves its thread for the next: a scan reads
// file after file, and freeing a block this large makes malloc consolidate its whole heap.
thread_local std::unique_ptr<char[]> spare_ahead;

}  // namespace

CheckedStream::CheckedStream(int fd, std::string name, bool read_only)
    : fd_(fd), name_(std::move(name)), read_only_(read_only) {}

CheckedStream::~CheckedStream() {
  if (ahead_ && !spare_ahead) spare_ahead = std::move(ahead_);
}

TagLib::FileName CheckedStream::name() const {
  return name_.c_str();
}

bool CheckedStream::readOnly() const {
  return read_only_;
}

bool CheckedStream::isOpen() const {
  return fd_ >= 0;
}

void CheckedStream::failed(int err) {
  if (error_ == 0) error_ = err != 0 ? err : EIO;
}

bool CheckedStream::read_at(long offset, char* out, std::size_t n, std::size_t* got) {
  *got = 0;
  while (*got < n) {
    const ssize_t r = ::pread(fd_, out + *got, n - *got, offset + static_cast<long>(*got));
    if (r < 0) {
      if (errno == EINTR) continue;
      failed(errno);
      return false;
    }
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return true;
}

bool CheckedStream::from_ahead(long offset, char* out, std::size_t n, std::size_t* got) {
  if (ahead_size_ == 0) return false;
  const long end = ahead_start_ + static_cast<long>(ahead_size_);
  if (offset < ahead_start_ || offset > end) return false;
  const auto have = static_cast<std::size_t>(end - offset);
  // Short only where the file ends.
  if (have < n && !ahead_at_end_) return false;
  *got = std::min(have, n);
  std::copy_n(ahead_.get() + (offset - ahead_start_), *got, out);
  return true;
}

bool CheckedStream::write_at(long offset, const char* data, std::size_t n) {
  wrote();
  if (error_ != 0) return false;
  if (read_only_) {
    failed(EBADF);
    return false;
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, data + done, n - done, offset + static_cast<long>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      failed(errno);
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

TagLib::ByteVector CheckedStream::readBlock(unsigned long length) {
  if (length == 0 || position_ < 0) return {};
  // A corrupt size field must not make a huge buffer: nothing lies past the end.
  if (length > kChunk) {
    const long left = CheckedStream::length() - position_;
    if (left <= 0) return {};
    length = std::min(length, static_cast<unsigned long>(left));
  }
  TagLib::ByteVector out(static_cast<unsigned>(length), '\0');
  std::size_t got = 0;
  if (length > kAhead) {
    read_at(position_, out.data(), length, &got);
  } else if (!from_ahead(position_, out.data(), length, &got)) {
    // A read just before the block held is a walk backwards: the next block ends here.
    const long request_end = position_ + static_cast<long>(length);
    const long held_end = ahead_start_ + static_cast<long>(ahead_size_);
    const bool backwards = ahead_size_ > 0 && position_ < ahead_start_ &&
                           request_end + static_cast<long>(kAhead) > ahead_start_;
    const bool onwards = ahead_size_ > 0 && position_ >= ahead_start_ && position_ <= held_end;
    fill_ = fill_ == 0 ? kFirstFill : (backwards || onwards) ? std::min(kAhead, 2 * fill_) : fill_;
    const std::size_t want = std::max<std::size_t>(fill_, length);
    const long start = backwards ? std::max(0L, request_end - static_cast<long>(want)) : position_;
    if (!ahead_) {
      ahead_ =
          spare_ahead ? std::move(spare_ahead) : std::make_unique_for_overwrite<char[]>(kAhead);
    }
    std::size_t filled = 0;
    const bool ok = read_at(start, ahead_.get(), want, &filled);
    ahead_size_ = filled;
    ahead_start_ = start;
    ahead_at_end_ = filled < want;
    from_ahead(position_, out.data(), length, &got);
    // After a failed read nothing is kept: the next read asks the system again.
    if (!ok) ahead_size_ = 0;
  }
  out.resize(static_cast<unsigned>(got));
  position_ += static_cast<long>(got);
  return out;
}

void CheckedStream::writeBlock(const TagLib::ByteVector& data) {
  if (write_at(position_, data.data(), data.size())) position_ += static_cast<long>(data.size());
}

void CheckedStream::insert(const TagLib::ByteVector& data, unsigned long start,
                           unsigned long replace) {
  const long at = static_cast<long>(start);
  if (data.size() == replace) {
    seek(at);
    writeBlock(data);
    return;
  }
  if (data.size() < replace) {
    seek(at);
    writeBlock(data);
    removeBlock(start + data.size(), replace - data.size());
    return;
  }
  // Shift the tail forward from its end, so nothing is read after it was overwritten.
  const long grow = static_cast<long>(data.size() - replace);
  const long tail_start = at + static_cast<long>(replace);
  long end = length();
  std::vector<char> buf(kChunk);
  while (error_ == 0 && end > tail_start) {
    const long from = std::max(tail_start, end - static_cast<long>(kChunk));
    const auto n = static_cast<std::size_t>(end - from);
    std::size_t got = 0;
    if (!read_at(from, buf.data(), n, &got)) return;
    if (got != n) return failed(EIO);
    if (!write_at(from + grow, buf.data(), n)) return;
    end = from;
  }
  if (write_at(at, data.data(), data.size())) position_ = at + static_cast<long>(data.size());
}

void CheckedStream::removeBlock(unsigned long start, unsigned long length) {
  if (length == 0) return;
  long read_pos = static_cast<long>(start + length);
  long write_pos = static_cast<long>(start);
  std::vector<char> buf(kChunk);
  while (error_ == 0) {
    std::size_t got = 0;
    if (!read_at(read_pos, buf.data(), kChunk, &got)) return;
    if (got == 0) break;
    if (!write_at(write_pos, buf.data(), got)) return;
    read_pos += static_cast<long>(got);
    write_pos += static_cast<long>(got);
  }
  truncate(write_pos);
}

void CheckedStream::seek(long offset, Position p) {
  switch (p) {
    case Beginning:
      position_ = offset;
      break;
    case Current:
      position_ += offset;
      break;
    case End:
      position_ = length() + offset;
      break;
  }
}

long CheckedStream::tell() const {
  return position_;
}

long CheckedStream::length() {
  if (length_ >= 0) return length_;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    failed(errno);
    return 0;
  }
  length_ = static_cast<long>(st.st_size);
  return length_;
}

void CheckedStream::truncate(long length) {
  wrote();
  if (error_ != 0) return;
  if (read_only_) return failed(EBADF);
  while (::ftruncate(fd_, length) != 0) {
    if (errno == EINTR) continue;
    return failed(errno);
  }
}

}  // namespace cv::core::library::detail
