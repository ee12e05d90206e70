/*
 * Counts calls in atomics to check that parallel_for covers each index exactly once, and that
 * threads from start() have finished once their vector is destroyed.
 */
#include "cv/base/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

TEST(ParallelFor, EveryIndexRunsOnceOnAnyNumberOfThreads) {
  struct Case {
    std::size_t n;
    unsigned threads;
  };
  // Covers no indexes, zero threads, and more threads than indexes, as in {1, 8}.
  for (const auto& c : std::vector<Case>{
           {0, 4}, {1, 0}, {1, 8}, {63, 2}, {64, 3}, {1000, 1}, {1000, 8}, {129, 64}}) {
    const auto runs = std::make_unique<std::atomic<int>[]>(c.n);
    cv::threads::parallel_for(c.n, c.threads, [&](std::size_t i) { ++runs[i]; });
    for (std::size_t i = 0; i < c.n; ++i)
      ASSERT_EQ(runs[i].load(), 1) << "index " << i << " of " << c.n << " on " << c.threads;
  }
}

TEST(StartThreads, EachThreadStartedRunsTheWorkOnceAndIsJoinedWithItsVector) {
  std::atomic<int> runs{0};
  std::size_t started = 0;
  {
    const auto pool = cv::threads::start(3, [&] { ++runs; });
    started = pool.size();
    // Fewer than three may start, so the final count is compared with the pool's size.
    EXPECT_LE(started, 3u);
  }
  EXPECT_EQ(runs.load(), static_cast<int>(started));
}

}  // namespace
