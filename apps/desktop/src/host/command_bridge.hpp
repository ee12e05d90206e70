#pragma once
// Runs commands in arrival order on one serial command thread, never on the GUI thread.
// Calls queue up until the set-up hook has run; a name the router does not know is
// answered "Command {} not found".

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "host/invocation.hpp"

namespace corvane {

class CommandBridge {
 public:
  // Returns true when it handled the call (answered now or by a task it started);
  // false leaves the invocation unanswered.
  using Router = std::function<bool(Invocation&)>;

  explicit CommandBridge(Router router);
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // Lets queued and later calls through; called once the set-up hook has returned. `first`
  // runs on the command thread before any call: work for the time the page is still loading.
  void open(std::function<void()> first = {});
  // Queues a call; never blocks the caller.
  void submit(Invocation invocation);
  // Waits until every queued call has been routed.
  void drain();
  // Stops the thread; calls still queued are answered with an error.
  void stop();

 private:
  void run();

  Router router_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Invocation> queue_;
  std::function<void()> first_;
  bool open_ = false;
  bool stopping_ = false;
  bool busy_ = false;
  std::thread thread_;
};

}  // namespace corvane
