#pragma once
// The running Soulseek daemon as the application keeps it.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "cv/base/error.hpp"
#include "cv/base/process.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane::slsk {

struct Sidecar {
  cv::proc::Child child;
  std::filesystem::path config_path;
  cv::slsk::SlskClient client;
  // Bumped on every restart, so background loops of an older start end by themselves.
  std::uint64_t generation = 0;
};

// Takes the daemon out of AppState, kills and reaps it (failures ignored), then reports
// Soulseek as stopped, also when no daemon was running.
void stop_sidecar(const AppHandle& app);

inline constexpr const char* kSoulseekNotRunning =
    "Soulseek is not running — connect in Settings first";

}  // namespace corvane::slsk

namespace corvane {
struct AppState;
namespace slsk {
// A copy of the running daemon's client, or "Soulseek is not running — connect in Settings first".
cv::Result<cv::slsk::SlskClient> slsk_client_or_err(AppState& state);
}  // namespace slsk
}  // namespace corvane
