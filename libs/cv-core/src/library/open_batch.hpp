#pragma once
// The scan's files opened, stat'ed and their first bytes read a batch at a time: on a machine
// where a system call's fixed cost is high these four calls a file cost as much as reading
// its tags. Any step the ring does not do is left to the reader, which then makes the call.
// A batch holds its files open until it closes them, so the batches of a scan are sized to
// the descriptors the process may still open, and one that runs out anyway gives its files
// back and leaves them to the plain calls.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cv/base/ring.hpp"
#include "file_stat.hpp"
#include "flac_reader.hpp"

namespace cv::core::library::detail {

// What the batch did for one file.
struct Opened {
  int fd = -1;                   // open, owned by the batch; -1 when the open failed
  int error = 0;                 // the open's errno; 0 when the ring did not open it
  std::optional<FileStat> stat;  // of the descriptor, when the open succeeded
  std::string_view head;         // with `stat`: the first min(size, kHeadBytes) bytes, when read
  std::string_view tail;         // with a FLAC `head`: the last kTailBytes bytes, when read
};

class OpenBatch {
 public:
  static constexpr std::size_t kFiles = 32;
  // The FLAC reader's first read and its look at the last frame, which it takes from here.
  static constexpr std::size_t kHeadBytes = kFlacHeadBytes;
  static constexpr std::size_t kTailBytes = kFlacTailBytes;

  // How many files each of `batches` batches may hold open at once, from the descriptors the
  // process may still open: 0 where too few are left for a batch to be worth its ring.
  static std::size_t files_for(unsigned batches);

  // A batch of at most `files` (at most kFiles); none (no ring either) for 0.
  explicit OpenBatch(std::size_t files = kFiles);
  ~OpenBatch();
  OpenBatch(const OpenBatch&) = delete;
  OpenBatch& operator=(const OpenBatch&) = delete;

  // The files one open() takes, now: halved each time the descriptors ran out, down to none.
  std::size_t files() const { return files_; }
  // Opens at most files() files; false (nothing open) where the ring is not there, or where
  // the process ran out of descriptors on the way.
  bool open(std::span<const std::filesystem::path* const> paths);
  const Opened& file(std::size_t i) const { return opened_[i]; }
  // Closes the batch's descriptors.
  void close();

 private:
  std::optional<cv::ring::Ring> ring_;
  std::size_t files_ = 0;
  std::size_t count_ = 0;
  std::array<Opened, kFiles> opened_{};
  std::vector<char> heads_;
  std::vector<char> tails_;
  std::array<struct statx, kFiles> stats_{};
  std::array<int, kFiles> results_{};
};

}  // namespace cv::core::library::detail
