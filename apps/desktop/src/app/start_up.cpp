/*
 * Runs the set-up step on its own thread or, where none could be had, on the thread that calls
 * run_here_if_not_started; both ways end in run_step, which opens the bridge or reports the error.
 */
#include "app/start_up.hpp"

#include <fmt/format.h>

#include <system_error>

#include "cv/base/log.hpp"

namespace corvane {

namespace {

void run_step(CommandBridge& bridge, const StartUp::Step& step, const StartUp::Failed& failed,
              std::function<void()> first) {
  cv::Status st = step();
  if (st) {
    bridge.open(std::move(first));
    return;
  }
  failed(st.error());
}

}  // namespace

StartUp::StartUp(std::shared_ptr<CommandBridge> bridge, Step step, Failed failed,
                 std::function<void()> first)
    : bridge_(std::move(bridge)),
      step_(std::move(step)),
      failed_(std::move(failed)),
      first_(std::move(first)) {
  try {
    // first_ is moved only once the thread runs, so a failed launch leaves it whole for the
    // fallback.
    thread_ = std::thread([this] { run_step(*bridge_, step_, failed_, std::move(first_)); });
    started_ = true;
  } catch (const std::system_error& e) {
    cv::log::warn("corvane_lib", "starting up without a thread of its own: {}", e.what());
  }
}

void StartUp::run_here_if_not_started() {
  if (started_) return;
  started_ = true;
  run_step(*bridge_, step_, failed_, std::move(first_));
}

StartUp::~StartUp() {
  wait();
}

void StartUp::wait() {
  std::lock_guard lock(mutex_);
  // Joining itself would deadlock, so the start-up thread passes through; a later caller finds
  // nothing left to join.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void fail_start_up(const cv::Error& error) {
  cv::fatal(fmt::format("error while running setup hook: {}", error.outermost()));
}

}  // namespace corvane
