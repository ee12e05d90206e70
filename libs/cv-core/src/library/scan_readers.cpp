#include "scan_readers.hpp"

#include <algorithm>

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
  pool_ = cv::threads::start(count, [this] { run(); });
}

Readers::~Readers() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  pool_.clear();
}

void Readers::wait_before(std::size_t end) {
  const auto upto = static_cast<std::size_t>(std::lower_bound(order_.begin(), order_.end(), end) -
                                             order_.begin());
  if (pool_.empty()) {
    for (; first_open_ < upto; ++first_open_) read(first_open_);
    return;
  }
  std::unique_lock lock(mutex_);
  allowed_ = std::max(allowed_, upto + ahead_);
  changed_.notify_all();
  changed_.wait(lock, [&] {
    while (first_open_ < upto && done_[first_open_]) ++first_open_;
    return first_open_ >= upto;
  });
}

void Readers::read(std::size_t k) {
  const std::size_t i = order_[k];
  items_[i].read = detail::read_for_import(art_dir_, files_[i], &covers_);
}

void Readers::run() {
  while (true) {
    std::size_t k = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || next_ >= order_.size() || next_ < allowed_; });
      if (stop_ || next_ >= order_.size()) return;
      k = next_++;
    }
    read(k);
    {
      std::lock_guard lock(mutex_);
      done_[k] = 1;
    }
    changed_.notify_all();
  }
}

}  // namespace cv::core::library::scan
