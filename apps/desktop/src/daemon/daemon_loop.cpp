/*
 * Drives a repeating step as a chain of one-shot tasks: arm schedules run_step, which rechecks the
 * daemon's start and arms again if the step names a wait. Each scheduled task shares ownership of
 * the Loop, so its state lasts between steps and is freed once nothing is armed.
 */
#include "daemon/daemon_loop.hpp"

#include <memory>
#include <utility>

#include "cv/base/runtime.hpp"
#include "daemon/sidecar.hpp"
#include "state/app_state.hpp"

namespace corvane::daemon {

namespace {

struct Loop {
  AppHandle app;
  std::uint64_t start_generation = 0;
  LoopStep step;
  TimedWait wait;
};

void arm(std::shared_ptr<Loop> loop, std::chrono::milliseconds delay);

void run_step(const std::shared_ptr<Loop>& loop) {
  auto state = app_state(loop->app);
  if (!state) return;
  cv::slsk::SlskClient client;
  {
    // The block drops the sidecar lock before the step runs, so the step can take it itself.
    auto sidecar = state->sidecar.lock();
    // Another start's daemon, or none: that start has loops of its own, or none are needed.
    if (!sidecar->has_value() || (*sidecar)->start_generation != loop->start_generation) return;
    client = cv::slsk::clone_slsk_client((*sidecar)->client);
  }
  if (auto next = loop->step(loop->app, *state, client)) arm(loop, *next);
}

void arm(std::shared_ptr<Loop> loop, std::chrono::milliseconds delay) {
  auto next = [loop] { run_step(loop); };
  // Spawning a task even for zero keeps a step that answers zero from recursing on this stack.
  if (delay.count() <= 0) return loop->app.runtime().spawn(std::move(next));
  if (loop->wait) return loop->wait(loop->app, delay, std::move(next));
  (void)loop->app.runtime().after(delay, std::move(next));
}

}  // namespace

void run_daemon_loop(const AppHandle& app, std::uint64_t start_generation,
                     std::chrono::milliseconds first_delay, LoopStep step, TimedWait wait) {
  arm(std::make_shared<Loop>(
          Loop{clone_app_handle(app), start_generation, std::move(step), std::move(wait)}),
      first_delay);
}

}  // namespace corvane::daemon
