#pragma once
// The running Soulseek daemon as the application keeps it: one record in AppState, or none.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cv/slsk/client/slsk_client.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"

namespace corvane::slsk {

struct Sidecar {
  cv::slsk::DaemonProcess process;
  cv::slsk::SlskdConfigFile config;
  std::filesystem::path data_dir;
  cv::slsk::SlskClient client;
  // Automatic restarts in a row; every start records 0 and only the watchdog raises it.
  std::uint32_t restart_generation = 0;
  // The start that recorded this daemon. Every background task carries the generation of its
  // start and ends at the first pass that finds another (or no) daemon recorded.
  std::uint64_t start_generation = 0;
  // When the process was started, ms since the epoch.
  std::int64_t started_at_ms = 0;
};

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
