/*
 * Hands ranges of the files to be read to a pool of threads, which open them in batches and put
 * each result in its item. Under the mutex, next_ is the first place in order_ not handed out,
 * allowed_ the limit and first_open_ the first place not yet seen as read. The writer raises the
 * limit as it asks or waits, which wakes threads that had reached it.
 */
#include "scan_readers.hpp"

#include <algorithm>
#include <array>

#include "cv/base/threads.hpp"

namespace cv::core::library::scan {

Readers::Readers(std::span<const std::filesystem::path> files, std::vector<Item>& items,
                 std::vector<std::size_t> order, const std::filesystem::path& art_dir,
                 detail::SharedCovers& covers, unsigned threads, std::size_t ahead)
    : files_(files),
      items_(items),
      order_(std::move(order)),
      art_dir_(art_dir),
      covers_(covers),
      ahead_(ahead),
      allowed_(ahead),
      done_(order_.size(), 0) {
  const auto count = static_cast<unsigned>(std::min<std::size_t>(threads, order_.size()));
  threads_ = count;
  batch_files_ = detail::OpenBatch::files_for(std::max(count, 1u));
  // Started last: run() uses the two values above at once, and they are set here without the lock.
  pool_ = cv::threads::start(count, [this] { run(); });
}

Readers::~Readers() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // Joins the threads while the members they use still exist; a range already taken is read to its
  // end first.
  pool_.clear();
}

std::size_t Readers::reads_before(std::size_t end) const {
  // Turns an item index into a place in order_: with order_ {0, 3, 7} and end 5 the answer is 2.
  return static_cast<std::size_t>(std::lower_bound(order_.begin(), order_.end(), end) -
                                  order_.begin());
}

bool Readers::allow_and_check(std::size_t upto) {
  // The limit only rises: with ahead_ 8, an upto of 4 makes it 12, and a smaller upto later leaves
  // it there.
  if (upto + ahead_ > allowed_) {
    allowed_ = upto + ahead_;
    changed_.notify_all();
  }
  while (first_open_ < upto && done_[first_open_]) ++first_open_;
  return first_open_ >= upto;
}

bool Readers::ready_before(std::size_t end) {
  if (pool_.empty()) return true;
  std::lock_guard lock(mutex_);
  return allow_and_check(reads_before(end));
}

void Readers::wait_before(std::size_t end) {
  const std::size_t upto = reads_before(end);
  if (pool_.empty()) {
    if (first_open_ < upto) {
      if (!own_batch_) own_batch_.emplace(batch_files_);
      read(first_open_, upto, *own_batch_);
      first_open_ = upto;
    }
    return;
  }
  std::unique_lock lock(mutex_);
  // The check also runs before the first sleep, so the limit is raised before the writer waits for
  // reads that may lie beyond it.
  changed_.wait(lock, [&] { return allow_and_check(upto); });
}

void Readers::read(std::size_t from, std::size_t to, detail::OpenBatch& batch) {
  std::array<const std::filesystem::path*, detail::OpenBatch::kFiles> paths{};
  while (from < to) {
    // A batch that ran out of descriptors opens fewer files, or none: its files are then
    // opened one at a time by the reader.
    const std::size_t n = std::min(to - from, batch.files() > 0 ? batch.files() : paths.size());
    for (std::size_t j = 0; j < n; ++j) paths[j] = &files_[order_[from + j]];
    const bool opened = batch.open(std::span(paths.data(), n));
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t i = order_[from + j];
      // Written without the lock: no other thread holds this place, and the writer takes the
      // result only after done_ is set under the mutex.
      items_[i].read =
          detail::read_for_import(art_dir_, files_[i], &covers_, opened ? &batch.file(j) : nullptr,
                                  items_[i].stat_from_read);
    }
    batch.close();
    if (threads_ > 0) {
      {
        std::lock_guard lock(mutex_);
        for (std::size_t j = 0; j < n; ++j) done_[from + j] = 1;
      }
      changed_.notify_all();
    }
    from += n;
  }
}

void Readers::run() {
  detail::OpenBatch batch(batch_files_);
  while (true) {
    std::size_t from = 0, to = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || next_ >= order_.size() || next_ < allowed_; });
      if (stop_ || next_ >= order_.size()) return;
      // Files in a row for one thread, within what the writer allows; shared out so that a
      // few files still go to every thread.
      from = next_;
      const std::size_t open = std::min(order_.size(), allowed_) - from;
      // With 8 threads, 40 open places give a range of 5 if kFiles allows it; 3 open places give
      // 0, raised to 1 so that the thread moves on.
      to = from + std::clamp<std::size_t>(open / threads_, 1, detail::OpenBatch::kFiles);
      next_ = to;
    }
    read(from, to, batch);
  }
}

}  // namespace cv::core::library::scan
