#pragma once
// The running Soulseek daemon as the application keeps it: one record in AppState, or none.

#include <cstdint>
#include <filesystem>
#include <memory>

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

}  // namespace corvane::slsk
