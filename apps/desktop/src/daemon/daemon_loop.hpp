#pragma once
// The one shape of every task that repeats while a daemon start lasts: wait, check that the
// running daemon is still the one of its start, run one step with a copy of its client, and
// arm the next step, or end.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"
#include "state/timed_wait.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::daemon {

// One step: the wait before the next, or none to end the loop.
using LoopStep = std::function<std::optional<std::chrono::milliseconds>(
    const AppHandle& app, AppState& state, const cv::slsk::SlskClient& client)>;

// Runs `step` after `first_delay` (at once, as a task, for zero) and after each wait it names,
// for as long as the daemon of `start_generation` is the one running. The loop ends quietly
// when that start is over, when the state is gone or when a step answers none.
void run_daemon_loop(const AppHandle& app, std::uint64_t start_generation,
                     std::chrono::milliseconds first_delay, LoopStep step, TimedWait wait = {});

}  // namespace corvane::daemon
