/*
 * Wraps the POSIX calls for reading, writing, copying and moving files. A move takes
 * rename_no_replace first; where that is refused, the caller can use copy_to_new_file, and neither
 * replaces an existing target. Reading reports errors as text, moving and copying as
 * std::error_code.
 */
#include "cv/base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace cv::files {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::error_code(code, std::generic_category()).message(),
                     code);
}

// Reads until the end instead of asking for the size, so files that grow or report no size come
// out whole.
Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::system(os_error_text(errno)));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return fail(Error::system(os_error_text(code)));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

std::error_code errno_code(int code) {
  return {code, std::system_category()};
}

}  // namespace

// One write may take only part: of 10 bytes it may accept 4, and the loop goes on with the other
// 6. On false, errno still holds the reason, which copy_to_new_file reads.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int code = errno;
  // These two codes mean the file system or kernel lacks the flag; another one, such as EEXIST, is
  // the real answer.
  if (code != EINVAL && code != ENOSYS) return errno_code(code);
  // A new link is refused atomically when the name is taken. Where links are refused too,
  // the caller's copy into a new file does the move.
  if (::link(from.c_str(), to.c_str()) != 0) return errno_code(errno);
  // Both names exist at this point. If the old one cannot be removed, the new one is taken back,
  // so a failed move leaves the source where it was.
  if (::unlink(from.c_str()) != 0) {
    const int unlink_error = errno;
    ::unlink(to.c_str());
    return errno_code(unlink_error);
  }
  return {};
}

std::error_code copy_to_new_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the fstat check then
  // refuses it.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return errno_code(errno);
  struct stat st {};
  int bad = 0;
  if (::fstat(in, &st) != 0)
    bad = errno;
  else if (!S_ISREG(st.st_mode))
    bad = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (bad) {
    ::close(in);
    return errno_code(bad);
  }
  // O_EXCL makes the file this call's own, which is why the failure path may delete it. 0600 holds
  // until the source's mode is set.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int code = errno;
    ::close(in);
    return errno_code(code);
  }
  int code = 0;
  std::vector<char> buffer(1 << 20);
  while (code == 0) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno != EINTR) code = errno;
      continue;
    }
    if (n == 0) break;
    if (!write_all(out, buffer.data(), static_cast<std::size_t>(n))) code = errno;
  }
  // On disk before anyone renames it into place or removes the source.
  if (code == 0 && ::fchmod(out, st.st_mode & 07777) != 0) code = errno;
  if (code == 0 && ::fsync(out) != 0) code = errno;
  // close can be the first to report a failed write, but an earlier error is kept.
  if (::close(out) != 0 && code == 0) code = errno;
  ::close(in);
  if (code != 0) ::unlink(to.c_str());
  return code ? errno_code(code) : std::error_code{};
}

// Makes new or renamed entries in the folder durable, as far as the system allows: failures are
// not reported. An empty path, the parent of a bare file name, means the current folder.
void sync_folder(const std::filesystem::path& folder) {
  const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace cv::files
