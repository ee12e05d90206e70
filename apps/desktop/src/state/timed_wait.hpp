#pragma once

#include <chrono>
#include <functional>

#include "host/app_handle.hpp"

namespace corvane {

// How a repeating task waits out a delay: calls `next` once it has passed. Empty means the
// runtime's timer; tests put their own in its place to run steps without waiting minutes.
using TimedWait = std::function<void(const AppHandle& app, std::chrono::milliseconds delay,
                                     std::function<void()> next)>;

}  // namespace corvane
