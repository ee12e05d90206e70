/*
 * Reads byte ranges of a file and copies a file with some ranges replaced. Reads give pread an
 * explicit offset, while writes carry none, so the output has to be produced front to back.
 * FileBytes::read returns what it got and keeps the first errno in the object; the copying
 * functions return the errno, or 0.
 */
#include "file_bytes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cv/base/files.hpp"

namespace cv::core::library::detail {

namespace {

// 0, or the errno of the failed write.
int write_all(int fd, const char* data, std::size_t n) {
  return cv::files::write_all(fd, data, n) ? 0 : errno;
}

// The bytes of `from` in [offset, end), or to its end when `end` is past it.
int copy_range(int from, int to, std::uint64_t offset, std::uint64_t end, std::vector<char>& buf) {
  while (offset < end) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), end - offset));
    const ssize_t n = ::pread(from, buf.data(), want, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // The end of the source is a success, which is how the last copy, with UINT64_MAX as its end,
    // stops.
    if (n == 0) return 0;
    if (int err = write_all(to, buf.data(), static_cast<std::size_t>(n)); err != 0) return err;
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace

std::string FileBytes::read(std::uint64_t offset, std::uint64_t n) const {
  if (offset >= length_) return {};
  // Subtracting from length_ cannot wrap after the check above, whereas offset + n could.
  std::string out(static_cast<std::size_t>(std::min(n, length_ - offset)), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t r =
        ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r < 0 && error_ == 0) error_ = errno;
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

int copy_with_splices(int from, int to, std::vector<Splice> splices) {
  // Stable, so insertions at the same offset are written in the order the caller gave.
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice& a, const Splice& b) { return a.offset < b.offset; });
  std::vector<char> buf(1 << 20);
  std::uint64_t pos = 0;
  for (const auto& s : splices) {
    if (int err = copy_range(from, to, pos, s.offset, buf); err != 0) return err;
    if (int err = write_all(to, s.bytes.data(), s.bytes.size()); err != 0) return err;
    // With offset 10, length 4 and six new bytes, source bytes 0 to 9 are copied, the six written,
    // and copying resumes at 14. Length 0 inserts, empty bytes delete; ranges must not overlap.
    pos = s.offset + s.length;
  }
  return copy_range(from, to, pos, UINT64_MAX, buf);
}

}  // namespace cv::core::library::detail
