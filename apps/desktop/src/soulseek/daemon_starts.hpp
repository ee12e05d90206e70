#pragma once
// How starts and stops of the Soulseek daemon overtake one another.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "cv/slsk/sidecar/daemon_process.hpp"

namespace corvane::slsk {

// Starts of the daemon. Each start and each stop takes a new generation, and a start goes on
// only while its generation is the latest: one overtaken by a stop or a newer start abandons
// its download or its wait for the daemon, records nothing and sends no status.
struct DaemonStarts {
  // Held while a start stops the recorded daemon, and while it writes slskd.yml, starts the
  // process and waits for it; never across a download. An overtaken start lets go of it
  // within about a second.
  std::mutex serial;
  // One install into bin at a time: a start's or an update's.
  std::mutex install;
  std::atomic<std::uint64_t> generation{0};
  // The generation the latest stop took.
  std::atomic<std::uint64_t> stopped{0};
  // Held by a start while it checks that it is current and sends a status, and by a stop
  // while it takes its generation: no status of a start ever follows a stop's.
  std::mutex emitting;
  // How long a start waits for the daemon to answer; tests shorten it.
  cv::slsk::ReadinessLimits readiness;

  // The generation of a new start, which overtakes every start before it.
  std::uint64_t begin_start();
  // Overtakes every start under way.
  void begin_stop();
  bool is_current(std::uint64_t start_generation) const {
    return generation.load() == start_generation;
  }
  // Whether a stop came after the generation `since` was taken.
  bool stopped_since(std::uint64_t since) const { return stopped.load() > since; }
};

}  // namespace corvane::slsk
