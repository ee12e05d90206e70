/*
 * Moves calls from the submitting threads onto one worker, which sleeps on wake_ until open() has
 * run and there is work. One mutex guards the queue, the first job and the flags; the router and
 * the first job run with it released, so submit() does not wait for them. idle_ tells drain() that
 * nothing is queued or running, and stop() ends both waits.
 */
#include "host/command_bridge.hpp"

#include <fmt/format.h>

#include <utility>

#include "cv/base/log.hpp"

namespace corvane {

CommandBridge::CommandBridge(Router router) : router_(std::move(router)) {
  thread_ = std::thread([this] { run(); });
}

CommandBridge::~CommandBridge() {
  stop();
}

void CommandBridge::open(std::function<void()> first) {
  std::lock_guard lock(mutex_);
  first_ = std::move(first);
  open_ = true;
  wake_.notify_all();
}

void CommandBridge::submit(Invocation invocation) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    invocation.reply.reject_text("the application is shutting down");
    return;
  }
  queue_.push_back(std::move(invocation));
  wake_.notify_all();
}

void CommandBridge::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return stopping_ || (!first_ && queue_.empty() && !busy_); });
}

void CommandBridge::stop() {
  std::deque<Invocation> left;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
    left.swap(queue_);
    wake_.notify_all();
    idle_.notify_all();
  }
  // These calls were swapped out under the lock, so the worker cannot take them as well.
  for (auto& inv : left) inv.reply.reject_text("the application is shutting down");
  // A thread cannot join itself, so a stop() issued from a command skips the join.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CommandBridge::run() {
  while (true) {
    Invocation inv;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || (open_ && (first_ || !queue_.empty())); });
      if (stopping_) return;
      if (first_) {
        auto first = std::exchange(first_, nullptr);
        // Set under the same lock that empties first_, so drain() never sees an idle bridge while
        // the job is running.
        busy_ = true;
        lock.unlock();
        try {
          first();
        } catch (const std::exception& e) {
          cv::log::error("corvane_lib", "work before the first command failed: {}", e.what());
        }
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
        continue;
      }
      inv = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    bool handled = false;
    try {
      handled = router_(inv);
    } catch (const std::exception& e) {
      cv::log::error("corvane_lib", "command {} failed: {}", inv.name, e.what());
      // Does nothing if the router had already answered, or moved the reply elsewhere, before it
      // threw.
      inv.reply.reject_text(e.what());
      handled = true;
    }
    if (!handled) inv.reply.reject_text(fmt::format("Command {} not found", inv.name));
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }
}

}  // namespace corvane
