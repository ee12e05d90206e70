/*
 * Checks cv::Runtime from plain test threads: tasks hand back their results through futures,
 * timers set promises or flags, and shutdown waits for the workers. The promises set the order of
 * events, so the tests need no sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "cv/base/runtime.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Runtime, TasksRunAndFuturesWaitFromPlainThreads) {
  cv::Runtime rt(4);
  auto answer = rt.spawn_future([] { return 42; });
  EXPECT_EQ(answer.get(), 42);

  // Several tasks may block at once without starving each other.
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<int> started{0};
  std::vector<std::future<void>> blocked;
  // Three blocked tasks on four workers leave one free to run the next task; with three workers
  // the get() below would hang.
  for (int i = 0; i < 3; ++i)
    blocked.push_back(rt.spawn_future([&, gate] {
      ++started;
      gate.wait();
    }));
  auto other = rt.spawn_future([&] { return started.load() >= 0; });
  EXPECT_TRUE(other.get());
  release.set_value();
  for (auto& f : blocked) f.get();
}

TEST(Runtime, TimersFireUnlessCancelled) {
  cv::Runtime rt(2);
  std::promise<void> fired;
  std::atomic<bool> cancelled_ran{false};
  auto keep = rt.after(5ms, [&] { fired.set_value(); });
  auto cancelled = rt.after(20ms, [&] { cancelled_ran = true; });
  cancelled.cancel();
  fired.get_future().get();
  // A later timer proves the cancelled one's time has passed.
  std::promise<void> later;
  // The handle is dropped at once and the timer still has to fire, so only cancel() stops one.
  rt.after(40ms, [&] { later.set_value(); });
  later.get_future().get();
  EXPECT_FALSE(cancelled_ran);
}

TEST(Runtime, ShutdownJoinsAndIsIdempotent) {
  cv::Runtime rt(2);
  std::atomic<bool> ran{false};
  rt.spawn_future([&] { ran = true; }).get();
  rt.shutdown();
  rt.shutdown();
  EXPECT_TRUE(ran);
}

}  // namespace
