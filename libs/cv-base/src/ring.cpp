#include "cv/base/ring.hpp"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cv::ring {

namespace {

void* map(int fd, std::size_t size, off_t what) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, what);
  return p == MAP_FAILED ? nullptr : p;
}

template <class T>
T* at(void* base, std::uint32_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

}  // namespace

Ring::Ring(unsigned entries) {
  io_uring_params p{};
  // One thread submits and reaps: the kernel then runs completions in the waiting call.
  p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  int fd = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &p));
  if (fd < 0 && errno == EINVAL) {
    p = {};
    fd = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &p));
  }
  if (fd < 0) return;
  sq_size_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  cq_size_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  sqes_size_ = p.sq_entries * sizeof(io_uring_sqe);
  sq_ = map(fd, sq_size_, IORING_OFF_SQ_RING);
  cq_ = map(fd, cq_size_, IORING_OFF_CQ_RING);
  sqes_ = static_cast<io_uring_sqe*>(map(fd, sqes_size_, IORING_OFF_SQES));
  fd_ = fd;
  if (!sq_ || !cq_ || !sqes_) {
    release();
    return;
  }
  entries_ = p.sq_entries;
  sq_tail_ = at<unsigned>(sq_, p.sq_off.tail);
  sq_mask_ = at<unsigned>(sq_, p.sq_off.ring_mask);
  sq_array_ = at<unsigned>(sq_, p.sq_off.array);
  cq_head_ = at<unsigned>(cq_, p.cq_off.head);
  cq_tail_ = at<unsigned>(cq_, p.cq_off.tail);
  cq_mask_ = at<unsigned>(cq_, p.cq_off.ring_mask);
  cqes_ = at<io_uring_cqe>(cq_, p.cq_off.cqes);
  tail_ = *sq_tail_;
}

Ring::~Ring() {
  release();
}

void Ring::release() {
  if (sqes_) ::munmap(sqes_, sqes_size_);
  if (cq_) ::munmap(cq_, cq_size_);
  if (sq_) ::munmap(sq_, sq_size_);
  if (fd_ >= 0) ::close(fd_);
  sqes_ = nullptr;
  sq_ = cq_ = nullptr;
  fd_ = -1;
}

io_uring_sqe* Ring::next() {
  if (!ok() || taken_ >= entries_) return nullptr;
  const unsigned slot = tail_ & *sq_mask_;
  io_uring_sqe* e = &sqes_[slot];
  std::memset(e, 0, sizeof *e);
  sq_array_[slot] = slot;
  ++tail_;
  ++taken_;
  return e;
}

void Ring::reap(std::span<int> results, unsigned& left) {
  unsigned head = *cq_head_;
  const unsigned tail = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
  for (; head != tail; ++head) {
    const io_uring_cqe& c = cqes_[head & *cq_mask_];
    if (c.user_data < results.size()) results[c.user_data] = c.res;
    if (left > 0) --left;
  }
  __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
}

bool Ring::run(std::span<int> results) {
  if (!ok()) return false;
  unsigned to_submit = taken_;  // entries still in the ring, not yet taken by the kernel
  unsigned left = taken_;       // entries without a completion yet
  taken_ = 0;
  __atomic_store_n(sq_tail_, tail_, __ATOMIC_RELEASE);
  while (left > 0) {
    const long n =
        ::syscall(__NR_io_uring_enter, fd_, to_submit, left, IORING_ENTER_GETEVENTS, nullptr, 0);
    if (n > 0) to_submit -= static_cast<unsigned>(n);
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY) {
      // With none of ours in the kernel nothing can still write to the callers' memory.
      if (left == to_submit) {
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
