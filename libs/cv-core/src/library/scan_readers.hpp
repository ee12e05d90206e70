#pragma once
// The reading of the changed files' tags, ahead of the writer that stores them.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "import_steps.hpp"
#include "open_batch.hpp"
#include "scan_plan.hpp"

namespace cv::core::library::scan {

// Reads the tags of the Read files on their own threads, in file order and at most `ahead`
// past the writer; without threads the writer reads them itself when it waits.
class Readers {
 public:
  Readers(std::span<const std::filesystem::path> files, std::vector<Item>& items,
          std::vector<std::size_t> order, const std::filesystem::path& art_dir,
          detail::SharedCovers& covers, unsigned threads, std::size_t ahead);
  ~Readers();
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  // Waits for the reads of the Read files before item `end`.
  void wait_before(std::size_t end);
  // Whether those reads are done, without waiting (the reading threads go on ahead of `end`).
  // Without threads the writer reads them itself, so they are as good as done.
  bool ready_before(std::size_t end);

 private:
  // Reads the Read files order_[from, to), opened a batch at a time.
  void read(std::size_t from, std::size_t to, detail::OpenBatch& batch);
  void run();
  // The Read files before item `end`, as a count of order_.
  std::size_t reads_before(std::size_t end) const;
  // With mutex_: lets the threads read up to `ahead` past them, and whether they are done.
  bool allow_and_check(std::size_t upto);

  std::span<const std::filesystem::path> files_;
  std::vector<Item>& items_;
  const std::vector<std::size_t> order_;  // the Read items, ascending
  const std::filesystem::path& art_dir_;
  detail::SharedCovers& covers_;
  const std::size_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t allowed_;
  std::size_t first_open_ = 0;
  std::vector<char> done_;
  bool stop_ = false;
  std::size_t batch_files_ = 0;  // the files each batch may hold open, set before the pool starts
  std::optional<detail::OpenBatch> own_batch_;  // the writer's, when it reads itself
  unsigned threads_ = 0;                        // set before the pool starts
  std::vector<std::jthread> pool_;
};

}  // namespace cv::core::library::scan
