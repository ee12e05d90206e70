#include "open_batch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

// The process's descriptors, all of them or its own table's: no file is the worse for either.
bool out_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

// Descriptors kept for the rest of the process (the library's connection, a writer reading a
// file again, the program around the scan), and for each batch besides its files: its ring,
// the cover being written and a file the reader opens itself.
constexpr std::size_t kSpare = 16;
constexpr std::size_t kBesidesFiles = 3;
// Fewer files than this at once do not pay for the ring's descriptor.
constexpr std::size_t kFewest = 4;

// The descriptors below the process's limit that are not open; where they cannot be
// counted, as many as any batch could want.
std::size_t free_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::size_t>::max();
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return std::numeric_limits<std::size_t>::max();
  std::size_t open = 0;
  while (const dirent* e = ::readdir(fds)) {
    char* end = nullptr;
    const unsigned long fd = std::strtoul(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0' && fd < limit.rlim_cur) ++open;
  }
  ::closedir(fds);
  const std::size_t others = open > 0 ? open - 1 : 0;  // the listing's own is closed again
  const auto below = static_cast<std::size_t>(limit.rlim_cur);
  return below > others ? below - others : 0;
}

}  // namespace

std::size_t OpenBatch::files_for(unsigned batches) {
  const std::size_t free = free_descriptors();
  if (free == std::numeric_limits<std::size_t>::max()) return kFiles;
  const std::size_t each = free > kSpare ? (free - kSpare) / std::max(batches, 1u) : 0;
  const std::size_t files = each > kBesidesFiles ? each - kBesidesFiles : 0;
  return files < kFewest ? 0 : std::min(files, kFiles);
}

OpenBatch::OpenBatch(std::size_t files)
    : files_(std::min(files, kFiles)), heads_(files_ * kHeadBytes), tails_(files_ * kTailBytes) {
  if (files_ > 0) ring_.emplace(kEntries);
}

OpenBatch::~OpenBatch() {
  close();
}

bool OpenBatch::open(std::span<const std::filesystem::path* const> paths) {
  close();
  if (!ring_ || !ring_->ok() || ring_->capacity() < kEntries || paths.size() > files_) return false;
  count_ = paths.size();
  for (std::size_t i = 0; i < count_; ++i) opened_[i] = Opened{};
  // A step's entries for the files it `wants`; one the ring has no entry for (it stopped
  // taking them) keeps kNotRun, as the kernel's refusal does.
  auto each = [&](auto&& wants, auto&& prep) {
    results_.fill(kNotRun);
    for (std::size_t i = 0; i < count_; ++i)
      if (wants(i))
        if (io_uring_sqe* e = ring_->next()) {
          prep(e, i);
          e->user_data = i;
        }
    ring_->run(results_);
  };
  auto all = [](std::size_t) { return true; };

  each(all, [&](io_uring_sqe* e, std::size_t i) {
    io_uring_prep_openat(e, AT_FDCWD, paths[i]->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  });
  if (results_[0] == kNotRun) {
    count_ = 0;
    return false;
  }
  bool ran_out = false;
  for (std::size_t i = 0; i < count_; ++i) {
    if (results_[i] >= 0)
      opened_[i].fd = results_[i];
    else if (out_of_descriptors(-results_[i]))
      ran_out = true;
    else if (results_[i] != kNotRun && !ring_error(-results_[i]))
      opened_[i].error = -results_[i];
  }
  // The files go back at once, for the readers' plain calls, and later batches hold fewer.
  if (ran_out) {
    for (std::size_t i = 0; i < count_; ++i)
      if (opened_[i].fd >= 0) ::close(opened_[i].fd);
    count_ = 0;
    files_ /= 2;
    if (files_ < kFewest) files_ = 0;
    return false;
  }

  each([&](std::size_t i) { return opened_[i].fd >= 0; },
       [&](io_uring_sqe* e, std::size_t i) {
         io_uring_prep_statx(e, opened_[i].fd, "", AT_EMPTY_PATH,
                             STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &stats_[i]);
       });
  for (std::size_t i = 0; i < count_; ++i)
    if (opened_[i].fd >= 0 && results_[i] == 0) opened_[i].stat = file_stat_of(stats_[i]);

  // Only regular files are read: a device or FIFO named like audio is the reader's to refuse.
  auto head_bytes = [&](std::size_t i) -> unsigned {
    const std::optional<FileStat>& st = opened_[i].stat;
    return st && st->is_regular
               ? static_cast<unsigned>(std::min<std::uint64_t>(st->size, kHeadBytes))
               : 0;
  };
  each([&](std::size_t i) { return head_bytes(i) > 0; },
       [&](io_uring_sqe* e, std::size_t i) {
         io_uring_prep_read(e, opened_[i].fd, heads_.data() + i * kHeadBytes, head_bytes(i), 0);
       });
  for (std::size_t i = 0; i < count_; ++i)
    if (const unsigned n = head_bytes(i); n > 0 && results_[i] == static_cast<int>(n))
      opened_[i].head = std::string_view(heads_.data() + i * kHeadBytes, n);

  // The FLAC reader looks at the last frame too, to tell a file cut short.
  auto reads_tail = [&](std::size_t i) {
    return opened_[i].head.size() == kHeadBytes && opened_[i].head.starts_with("fLaC") &&
           opened_[i].stat->size > kHeadBytes + kTailBytes;
  };
  each(reads_tail, [&](io_uring_sqe* e, std::size_t i) {
    io_uring_prep_read(e, opened_[i].fd, tails_.data() + i * kTailBytes, kTailBytes,
                       opened_[i].stat->size - kTailBytes);
  });
  for (std::size_t i = 0; i < count_; ++i)
    if (reads_tail(i) && results_[i] == static_cast<int>(kTailBytes))
      opened_[i].tail = std::string_view(tails_.data() + i * kTailBytes, kTailBytes);
  return true;
}

void OpenBatch::close() {
  bool any = false;
  for (std::size_t i = 0; i < count_; ++i)
    if (opened_[i].fd >= 0) {
      io_uring_sqe* e = ring_->next();
      if (!e) {
        ::close(opened_[i].fd);
        opened_[i].fd = -1;
        continue;
      }
      io_uring_prep_close(e, opened_[i].fd);
      e->user_data = i;
      any = true;
    }
  results_.fill(kNotRun);
  if (any) ring_->run(results_);
  for (std::size_t i = 0; i < count_; ++i) {
    if (opened_[i].fd >= 0 && results_[i] == kNotRun) ::close(opened_[i].fd);
    opened_[i] = Opened{};
  }
  count_ = 0;
}

}  // namespace cv::core::library::detail
