#include "open_batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace

OpenBatch::OpenBatch()
    : ring_(kEntries), heads_(kFiles * kHeadBytes), tails_(kFiles * kTailBytes) {}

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
    if (files_[i].fd >= 0 && results_[i] == 0) files_[i].stat = file_stat_of(stats_[i]);

  // Only regular files are read: a device or FIFO named like audio is the reader's to refuse.
  auto head_bytes = [&](std::size_t i) -> unsigned {
    const std::optional<FileStat>& st = files_[i].stat;
    return st && st->is_regular
               ? static_cast<unsigned>(std::min<std::uint64_t>(st->size, kHeadBytes))
               : 0;
  };
  each([&](std::size_t i) -> io_uring_sqe* {
    if (head_bytes(i) == 0) return nullptr;
    io_uring_sqe* e = ring_.next();
    e->opcode = IORING_OP_READ;
    e->fd = files_[i].fd;
    e->addr = reinterpret_cast<std::uintptr_t>(heads_.data() + i * kHeadBytes);
    e->len = head_bytes(i);
    e->off = 0;
    return e;
  });
  for (std::size_t i = 0; i < count_; ++i)
    if (const unsigned n = head_bytes(i); n > 0 && results_[i] == static_cast<int>(n))
      files_[i].head = std::string_view(heads_.data() + i * kHeadBytes, n);

  // The FLAC reader looks at the last frame too, to tell a file cut short.
  auto reads_tail = [&](std::size_t i) {
    return files_[i].head.size() == kHeadBytes && files_[i].head.starts_with("fLaC") &&
           files_[i].stat->size > kHeadBytes + kTailBytes;
  };
  each([&](std::size_t i) -> io_uring_sqe* {
    if (!reads_tail(i)) return nullptr;
    io_uring_sqe* e = ring_.next();
    e->opcode = IORING_OP_READ;
    e->fd = files_[i].fd;
    e->addr = reinterpret_cast<std::uintptr_t>(tails_.data() + i * kTailBytes);
    e->len = kTailBytes;
    e->off = files_[i].stat->size - kTailBytes;
    return e;
  });
  for (std::size_t i = 0; i < count_; ++i)
    if (reads_tail(i) && results_[i] == static_cast<int>(kTailBytes))
      files_[i].tail = std::string_view(tails_.data() + i * kTailBytes, kTailBytes);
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
