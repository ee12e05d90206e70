#pragma once
// The asynchronous runtime: a worker pool for tasks, timers, and blocking waits
// from plain threads. Tasks may block (HTTP requests, child processes), so the pool
// is larger than the core count.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace cv {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The shared runtime, created on first use, stopped when the process ends.
  static Runtime& shared();

  // Runs a task on a worker.
  void spawn(std::function<void()> task);

  // Runs a task and gives a future for its result, for a blocking wait from a plain thread.
  template <class F>
  auto spawn_future(F&& f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = job->get_future();
    spawn([job] { (*job)(); });
    return fut;
  }

  // A timer; cancel() stops it from firing if it has not yet.
  class Timer {
   public:
    Timer() = default;
    void cancel();
    explicit operator bool() const { return static_cast<bool>(state_); }

   private:
    friend class Runtime;
    std::shared_ptr<void> state_;
  };

  // Runs a task on a worker once the delay has passed.
  Timer after(std::chrono::milliseconds delay, std::function<void()> task);

  // Stops accepting work, lets running tasks finish and joins the workers.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cv
