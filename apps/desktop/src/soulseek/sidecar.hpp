#pragma once
// The running Soulseek daemon as the application keeps it: one record in AppState, or none.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cv/base/error.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::slsk {

inline constexpr const char* kSoulseekNotRunning =
    "Soulseek is not running — connect in Settings first";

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

// Starts of the daemon, one at a time; each start and each stop takes a new generation, so a
// start overtaken by a stop records nothing.
struct DaemonStarts {
  std::mutex serial;
  std::atomic<std::uint64_t> generation{0};
  // How long a start waits for the daemon to answer; tests shorten it.
  cv::slsk::ReadinessLimits readiness;
};

// A copy of the running daemon's client, or "Soulseek is not running — connect in Settings
// first".
cv::Result<cv::slsk::SlskClient> slsk_client_or_err(AppState& state);

// Whether the daemon recorded now is the one this start generation recorded.
bool start_is_current(AppState& state, std::uint64_t start_generation);

}  // namespace corvane::slsk
