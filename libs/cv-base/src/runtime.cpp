/*
 * Runs callbacks on a pool of worker threads that share one asio io_context. Both spawn and after
 * hand their task to that context, and whichever worker picks it up runs it through run_guarded,
 * which logs exceptions so they don't end the thread. Shutdown stops the context and joins the
 * workers.
 */
#include "cv/base/runtime.hpp"

#include <asio.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cv/base/log.hpp"

namespace cv {

struct Runtime::Impl {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::vector<std::thread> workers;
  std::mutex mutex;
  bool stopped = false;
};

namespace {

struct TimerState {
  explicit TimerState(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
  std::mutex mutex;
  bool cancelled = false;
};

void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log::error("corvane_lib", "task failed: {}", e.what());
  } catch (...) {
    log::error("corvane_lib", "task failed");
  }
}

}  // namespace

Runtime::Runtime(unsigned workers) : impl_(std::make_unique<Impl>()) {
  // hardware_concurrency may report 0 when the count is unknown, and the floor of 8 covers that.
  if (workers == 0) workers = std::max(8u, std::thread::hardware_concurrency() * 2);
  // Without the guard, run() would return as soon as the queue was empty and the workers would
  // end.
  impl_->guard.emplace(asio::make_work_guard(impl_->io));
  for (unsigned i = 0; i < workers; ++i) impl_->workers.emplace_back([this] { impl_->io.run(); });
}

Runtime::~Runtime() {
  shutdown();
}

Runtime& Runtime::shared() {
  static Runtime runtime;
  return runtime;
}

void Runtime::spawn(std::function<void()> task) {
  asio::post(impl_->io, [task = std::move(task)] { run_guarded(task); });
}

void Runtime::Timer::cancel() {
  if (!state_) return;
  auto* s = static_cast<TimerState*>(state_.get());
  std::lock_guard lock(s->mutex);
  s->cancelled = true;
  s->timer.cancel();
}

Runtime::Timer Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto state = std::make_shared<TimerState>(impl_->io);
  state->timer.expires_after(delay);
  state->timer.async_wait([state, task = std::move(task)](const asio::error_code& ec) {
    {
      // A timer that has already expired can have its handler queued with no error, so cancel also
      // sets the flag. The lock ends before the task runs, which lets a task cancel its own timer
      // without deadlock.
      std::lock_guard lock(state->mutex);
      if (ec || state->cancelled) return;
    }
    run_guarded(task);
  });
  Timer t;
  t.state_ = state;
  return t;
}

void Runtime::shutdown() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  impl_->guard.reset();
  // Tasks still queued are not run; those already running finish before the joins return.
  impl_->io.stop();
  for (auto& w : impl_->workers)
    if (w.joinable()) w.join();
}

}  // namespace cv
