#pragma once
// The kernel's submission ring: many small file calls handed over in one system call, where
// each call's fixed cost outweighs its work. Where the kernel refuses rings (too old, or
// turned off) `ok()` is false and callers make the calls themselves.

#include <linux/io_uring.h>

#include <cstdint>
#include <span>

namespace cv::ring {

class Ring {
 public:
  explicit Ring(unsigned entries);
  ~Ring();
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  bool ok() const { return fd_ >= 0; }
  unsigned capacity() const { return entries_; }

  // A zeroed entry to fill, or nullptr when `capacity()` entries are already taken.
  io_uring_sqe* next();

  // Submits the entries taken and waits for all of them. Each completion's result goes to
  // results[user_data] (user_data at or past the span's end is dropped). False, and the ring
  // unusable, when the kernel would take none of them.
  bool run(std::span<int> results);

 private:
  void reap(std::span<int> results, unsigned& left);
  void release();

  int fd_ = -1;
  unsigned entries_ = 0;
  unsigned taken_ = 0;
  void* sq_ = nullptr;
  std::size_t sq_size_ = 0;
  void* cq_ = nullptr;
  std::size_t cq_size_ = 0;
  io_uring_sqe* sqes_ = nullptr;
  std::size_t sqes_size_ = 0;
  unsigned* sq_tail_ = nullptr;
  unsigned* sq_mask_ = nullptr;
  unsigned* sq_array_ = nullptr;
  unsigned* cq_head_ = nullptr;
  unsigned* cq_tail_ = nullptr;
  unsigned* cq_mask_ = nullptr;
  io_uring_cqe* cqes_ = nullptr;
  unsigned tail_ = 0;
};

}  // namespace cv::ring
