#include "cv/base/ring.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cv::ring {

Ring::Ring(unsigned entries) {
  io_uring_params p{};
  // One thread submits and reaps: the kernel then runs completions in the waiting call.
  p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  int err = io_uring_queue_init_params(entries, &ring_, &p);
  if (err == -EINVAL) {
    p = {};
    err = io_uring_queue_init_params(entries, &ring_, &p);
  }
  if (err < 0) return;
  ok_ = true;
  entries_ = p.sq_entries;
}

Ring::~Ring() {
  release();
}

void Ring::release() {
  if (ok_) io_uring_queue_exit(&ring_);
  ok_ = false;
}

io_uring_sqe* Ring::next() {
  if (!ok_ || taken_ >= entries_) return nullptr;
  io_uring_sqe* e = io_uring_get_sqe(&ring_);
  if (!e) return nullptr;
  std::memset(e, 0, sizeof *e);
  ++taken_;
  return e;
}

void Ring::reap(std::span<int> results, unsigned& left) {
  unsigned head = 0, seen = 0;
  io_uring_cqe* c = nullptr;
  io_uring_for_each_cqe(&ring_, head, c) {
    if (c->user_data < results.size()) results[c->user_data] = c->res;
    ++seen;
  }
  io_uring_cq_advance(&ring_, seen);
  left -= seen < left ? seen : left;
}

bool Ring::run(std::span<int> results) {
  if (!ok_) return false;
  unsigned left = taken_;  // entries without a completion yet
  taken_ = 0;
  while (left > 0) {
    const int n = io_uring_submit_and_wait(&ring_, left);
    if (n < 0 && n != -EINTR && n != -EAGAIN && n != -EBUSY) {
      // With none of ours in the kernel nothing can still write to the callers' memory.
      if (io_uring_sq_ready(&ring_) == left) {
        release();
        return false;
      }
      // The kernel holds entries whose buffers are the callers': nothing may free them.
      std::abort();
    }
    reap(results, left);
  }
  return true;
}

}  // namespace cv::ring
