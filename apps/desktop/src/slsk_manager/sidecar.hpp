#pragma once
// The running Soulseek daemon as the application keeps it.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/app_handle.hpp"
#include "cv/base/process.hpp"

namespace corvane::slsk {

struct Sidecar {
  cv::proc::Child child;
  std::filesystem::path config_path;
  // Bumped on every restart, so background loops of an older start end by themselves.
  std::uint64_t generation = 0;
};

// Takes the daemon out of AppState, kills and reaps it (failures ignored), then reports
// Soulseek as stopped, also when no daemon was running.
void stop_sidecar(const AppHandle& app);

}  // namespace corvane::slsk
