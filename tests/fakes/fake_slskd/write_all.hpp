#pragma once
// Writing a whole text to a descriptor, through short writes and interrupted calls.

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace cv::test::fake_slskd {

// Whether every byte went out.
inline bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace cv::test::fake_slskd
