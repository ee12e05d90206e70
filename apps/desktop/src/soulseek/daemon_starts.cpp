#include "soulseek/daemon_starts.hpp"

namespace corvane::slsk {

std::uint64_t DaemonStarts::begin_start() {
  std::lock_guard lock(emitting);
  return generation.fetch_add(1) + 1;
}

void DaemonStarts::begin_stop() {
  std::lock_guard lock(emitting);
  stopped.store(generation.fetch_add(1) + 1);
}

}  // namespace corvane::slsk
