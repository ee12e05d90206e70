#include "open_batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace cv::core::library::detail {

namespace {

// One entry for each file of a step; a batch runs one step at a time.
constexpr unsigned kEntries = OpenBatch::kFiles;

// The result of an entry the ring never ran.
constexpr int kNotRun = std::numeric_limits<int>::min();

// Errors that may be the ring's rather than the file's: the reader opens those itself.
bool ring_error(int error) {
  return error == EINVAL || error == EAGAIN || error == EINTR;
}

FileStat stat_of(const struct statx& sx) {
  FileStat out;
  out.size = sx.stx_size;
  out.mtime = sx.stx_mtime.tv_sec > 0 ? static_cast<std::int64_t>(sx.stx_mtime.tv_sec) : 0;
  out.device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  out.is_regular = S_ISREG(sx.stx_mode);
  return out;
}

}  // namespace

OpenBatch::OpenBatch() : ring_(kEntries), heads_(kFiles * kHeadBytes) {}

OpenBatch::~OpenBatch() {
  close();
}

bool OpenBatch::open(std::span<const std::filesystem::path* const> paths) {
  close();
  if (!ring_.ok() || ring_.capacity() < kEntries || paths.size() > kFiles) return false;
  count_ = paths.size();
  for (std::size_t i = 0; i < count_; ++i) files_[i] = Opened{};
  auto each = [&](auto&& fill) {
    results_.fill(kNotRun);
    for (std::size_t i = 0; i < count_; ++i)
      if (io_uring_sqe* e = fill(i)) e->user_data = i;
    ring_.run(results_);
  };

  each([&](std::size_t i) {
    io_uring_sqe* e = ring_.next();
    e->opcode = IORING_OP_OPENAT;
    e->fd = AT_FDCWD;
    e->addr = reinterpret_cast<std::uintptr_t>(paths[i]->c_str());
    e->open_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    return e;
  });
  if (results_[0] == kNotRun) {
    count_ = 0;
    return false;
  }
  for (std::size_t i = 0; i < count_; ++i) {
    if (results_[i] >= 0)
      files_[i].fd = results_[i];
    else if (results_[i] != kNotRun && !ring_error(-results_[i]))
      files_[i].error = -results_[i];
  }

  each([&](std::size_t i) -> io_uring_sqe* {
    if (files_[i].fd < 0) return nullptr;
    io_uring_sqe* e = ring_.next();
    e->opcode = IORING_OP_STATX;
    e->fd = files_[i].fd;
    e->addr = reinterpret_cast<std::uintptr_t>("");
    e->statx_flags = AT_EMPTY_PATH;
    e->len = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
    e->off = reinterpret_cast<std::uintptr_t>(&stats_[i]);
    return e;
  });
  for (std::size_t i = 0; i < count_; ++i)
    if (files_[i].fd >= 0 && results_[i] == 0) {
      files_[i].stat = stat_of(stats_[i]);
      files_[i].size = stats_[i].stx_size;
    }

  // Only regular files are read: a device or FIFO named like audio is the reader's to refuse.
  auto want = [&](std::size_t i) {
    return static_cast<unsigned>(std::min<std::uint64_t>(files_[i].size, kHeadBytes));
  };
  each([&](std::size_t i) -> io_uring_sqe* {
    if (!files_[i].stat || !files_[i].stat->is_regular || files_[i].size == 0) return nullptr;
    io_uring_sqe* e = ring_.next();
    e->opcode = IORING_OP_READ;
    e->fd = files_[i].fd;
    e->addr = reinterpret_cast<std::uintptr_t>(heads_.data() + i * kHeadBytes);
    e->len = want(i);
    e->off = 0;
    return e;
  });
  for (std::size_t i = 0; i < count_; ++i)
    if (files_[i].stat && files_[i].stat->is_regular && files_[i].size > 0 &&
        results_[i] == static_cast<int>(want(i)))
      files_[i].head = std::string_view(heads_.data() + i * kHeadBytes, want(i));
  return true;
}

void OpenBatch::close() {
  bool any = false;
  for (std::size_t i = 0; i < count_; ++i)
    if (files_[i].fd >= 0) {
      io_uring_sqe* e = ring_.next();
      if (!e) {
        ::close(files_[i].fd);
        files_[i].fd = -1;
        continue;
      }
      e->opcode = IORING_OP_CLOSE;
      e->fd = files_[i].fd;
      e->user_data = i;
      any = true;
    }
  results_.fill(kNotRun);
  if (any) ring_.run(results_);
  for (std::size_t i = 0; i < count_; ++i) {
    if (files_[i].fd >= 0 && results_[i] == kNotRun) ::close(files_[i].fd);
    files_[i] = Opened{};
  }
  count_ = 0;
}

}  // namespace cv::core::library::detail
