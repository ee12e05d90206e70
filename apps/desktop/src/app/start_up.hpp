#pragma once
// The set-up hook's work off the GUI thread: opening the library (and building its indexes on
// a first open) takes seconds on a large one, and the window maps and paints its frame
// meanwhile. The bridge holds every call until the work has succeeded, so no command ever
// meets a half-opened library.

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "cv/base/error.hpp"
#include "host/command_bridge.hpp"

namespace corvane {

class StartUp {
 public:
  using Step = std::function<cv::Status()>;
  using Failed = std::function<void(const cv::Error&)>;

  // Runs `step` on a thread of its own, then opens the bridge with `first` as the command
  // thread's work before its first call; a failed step goes to `failed` and leaves the bridge
  // shut.
  StartUp(std::shared_ptr<CommandBridge> bridge, Step step, Failed failed,
          std::function<void()> first = {});
  // Waits for the step.
  ~StartUp();
  StartUp(const StartUp&) = delete;
  StartUp& operator=(const StartUp&) = delete;

  // Runs the step on the calling thread when no thread could be had for it.
  void run_here_if_not_started();
  // Returns once the step has ended; the exit path must not run beside it.
  void wait();

 private:
  std::shared_ptr<CommandBridge> bridge_;
  Step step_;
  Failed failed_;
  std::function<void()> first_;
  std::mutex mutex_;
  std::thread thread_;
  bool started_ = false;
};

// The message a failed set-up ends the program with.
[[noreturn]] void fail_start_up(const cv::Error& error);

}  // namespace corvane
