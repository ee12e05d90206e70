#pragma once
// The one shared state object, registered with the shell by the set-up hook. Every member
// has its own lock; where two are held together the order is player, then Last.fm, then
// parties; library before config. Members of subsystems that are not there yet join later.

#include <atomic>
#include <memory>
#include <optional>

#include "app/app_handle.hpp"
#include "app/locked.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"

namespace corvane {

struct AppState {
  AppState(cv::core::config::AppConfig config, cv::core::db::LibraryConnection library)
      : config(std::move(config)), library(std::move(library)) {}

  Locked<cv::core::config::AppConfig> config;
  Locked<cv::core::db::LibraryConnection> library;
  std::atomic<bool> scan_running{false};
};

// The registered state, or null before the set-up hook has registered it.
inline std::shared_ptr<AppState> app_state(const AppHandle& app) { return app.try_state<AppState>(); }

}  // namespace corvane
