#include "commands/dispatcher.hpp"

#include <memory>
#include <utility>

#include "cv/base/runtime.hpp"
#include "host/app_handle.hpp"

namespace corvane {

bool dispatch_command(const CommandSpec& entry, Invocation& invocation) {
  if (entry.run == nullptr) return false;
  if (entry.kind != CommandKind::Async) {
    entry.run(entry, invocation);
    return true;
  }
  cv::Runtime& runtime = invocation.app.runtime();
  // The task owns the call until it answers; std::function needs a copyable holder.
  auto task = std::make_shared<Invocation>(std::move(invocation));
  runtime.spawn([entry, task] { entry.run(entry, *task); });
  return true;
}

bool route_command(const CommandSpec* entry, Invocation& invocation) {
  if (entry == nullptr) return false;
  return dispatch_command(*entry, invocation);
}

}  // namespace corvane
