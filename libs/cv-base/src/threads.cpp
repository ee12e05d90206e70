/*
 * Spreads an index range over helper threads and the calling thread, which claim blocks from a
 * shared counter.
 */
#include "cv/base/threads.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace cv::threads {

std::vector<std::jthread> start(unsigned count, const std::function<void()>& fn) {
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < count; ++t) try {
      pool.emplace_back(fn);
    } catch (const std::system_error&) {
      // Fewer threads than asked for is acceptable: parallel_for's caller also claims blocks until
      // none remain.
      break;
    }
  return pool;
}

void parallel_for(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn) {
  constexpr std::size_t kBlock = 64;
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(kBlock)) < n;)
      for (std::size_t j = i; j < std::min(n, i + kBlock); ++j) fn(j);
  };
  // No more helpers than blocks beyond the first, which this thread takes.
  unsigned helpers = 0;
  while (helpers + 1 < threads && helpers * kBlock < n) ++helpers;
  // Declared after next and run, the pool joins before the state its threads refer to is
  // destroyed.
  const auto pool = start(helpers, run);
  run();
}

}  // namespace cv::threads
