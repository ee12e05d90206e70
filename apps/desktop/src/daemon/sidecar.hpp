#pragma once
// The running Soulseek daemon as the application keeps it: one record in AppState, or none.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cv/slsk/client/slsk_client.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"

namespace corvane::slsk {

struct ShareScans;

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
  // The upload slots it was started with: it takes fewer while it runs, never more.
  std::uint16_t upload_slots_at_start = 0;
  // The name it is logged in with (daemon_account.hpp): the one it was started with, until it
  // says another or a reconnect changes it.
  std::string account;
  // The name it was logged in with before a change of account, and until when (ms since the
  // epoch): its echoes of our lines from then may still come in.
  std::optional<std::pair<std::string, std::int64_t>> earlier_account;
  // The share scans it is asked for (soulseek/share_scans.hpp).
  std::shared_ptr<ShareScans> share_scans;
};

}  // namespace corvane::slsk
