#pragma once
// The kernel's submission ring: many small file calls handed over in one system call, where
// each call's fixed cost outweighs its work. Where the kernel refuses rings (too old, or
// turned off) `ok()` is false and callers make the calls themselves.

#include <liburing.h>

#include <span>

namespace cv::ring {

class Ring {
 public:
  explicit Ring(unsigned entries);
  ~Ring();
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  bool ok() const { return ok_; }
  unsigned capacity() const { return entries_; }

  // A zeroed entry to fill (io_uring_prep_*), or nullptr when `capacity()` entries are
  // already taken.
  io_uring_sqe* next();

  // Submits the entries taken and waits for all of them. Each completion's result goes to
  // results[user_data] (user_data at or past the span's end is dropped). False, and the ring
  // unusable, when the kernel would take none of them.
  bool run(std::span<int> results);

 private:
  void reap(std::span<int> results, unsigned& left);
  void release();

  io_uring ring_{};
  bool ok_ = false;
  unsigned entries_ = 0;
  unsigned taken_ = 0;
};

}  // namespace cv::ring
