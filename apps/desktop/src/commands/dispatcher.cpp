#include "commands/dispatcher.hpp"

namespace corvane {

bool invoke_router(Invocation& /*invocation*/) {
  // No command is routed yet: every name is answered "Command {} not found" by the bridge.
  return false;
}

}  // namespace corvane
