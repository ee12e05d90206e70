#pragma once
// The scan's files opened, stat'ed and their first bytes read a batch at a time: on a machine
// where a system call's fixed cost is high these four calls a file cost as much as reading
// its tags. Any step the ring does not do is left to the reader, which then makes the call.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cv/base/ring.hpp"
#include "file_stat.hpp"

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
  static constexpr std::size_t kHeadBytes = 4096;  // the FLAC reader's first read
  static constexpr std::size_t kTailBytes = 1024;  // its look at the last frame

  OpenBatch();
  ~OpenBatch();
  OpenBatch(const OpenBatch&) = delete;
  OpenBatch& operator=(const OpenBatch&) = delete;

  // Opens at most kFiles files; false (nothing open) where the ring is not there.
  bool open(std::span<const std::filesystem::path* const> paths);
  const Opened& file(std::size_t i) const { return files_[i]; }
  // Closes the batch's descriptors.
  void close();

 private:
  cv::ring::Ring ring_;
  std::size_t count_ = 0;
  std::array<Opened, kFiles> files_{};
  std::vector<char> heads_;
  std::vector<char> tails_;
  std::array<struct statx, kFiles> stats_{};
  std::array<int, kFiles> results_{};
};

}  // namespace cv::core::library::detail
