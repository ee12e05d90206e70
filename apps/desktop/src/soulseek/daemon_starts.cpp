#include "soulseek/daemon_starts.hpp"

#include "state/held_value.hpp"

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

// AppState holds the starts by name (state/held.hpp).
CV_HELD_MADE_HERE(corvane::slsk::DaemonStarts);
