#include "cv/base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace cv::files {

namespace {

// The step as context over the system's text, so callers' contexts keep the reason.
std::unexpected<Error> system_failure(std::string_view what, int err) {
  return fail(Error::system(std::generic_category().message(err)).with_context(std::string(what)));
}

// Owns the temporary file until it has been renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int& fd() { return fd_; }
  std::string& path() { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
  int fd_ = -1;
};

// Follows symbolic links so that a linked config file (kept elsewhere) is updated in place.
std::filesystem::path resolve_links(const std::filesystem::path& target) {
  std::filesystem::path p = target;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(p, ec)) return p;
    auto next = std::filesystem::read_symlink(p, ec);
    if (ec) return p;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

}  // namespace

Status replace_file(const std::filesystem::path& target, std::string_view text, mode_t mode) {
  const std::filesystem::path file = resolve_links(target);
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";

  TempFile tmp((folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string());
  tmp.fd() = ::mkostemp(tmp.path().data(), O_CLOEXEC);
  if (tmp.fd() < 0) {
    int err = errno;
    tmp.release();
    return system_failure("creating temporary file", err);
  }
  if (::fchmod(tmp.fd(), mode) != 0) return system_failure("setting permissions", errno);

  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(tmp.fd(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_failure("writing", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(tmp.fd()) != 0) return system_failure("flushing", errno);
  int fd = tmp.fd();
  tmp.fd() = -1;
  if (::close(fd) != 0) return system_failure("closing", errno);

  if (::rename(tmp.path().c_str(), file.c_str()) != 0) return system_failure("renaming", errno);
  tmp.release();

  // The rename itself survives a crash only once the folder is flushed too.
  sync_folder(folder);
  return {};
}

}  // namespace cv::files
