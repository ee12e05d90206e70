#pragma once
// How every settings command writes: the live record changes under its lock and is saved
// whole while the lock is held. A failed save leaves the change live, so the next start of
// anything that reads the settings uses it.

#include <utility>

#include "cv/base/error.hpp"
#include "cv/core/config/app_config.hpp"
#include "state/app_state.hpp"

namespace corvane {

template <class Change>
cv::Status change_settings(AppState& state, Change&& change) {
  auto config = state.config.lock();
  std::forward<Change>(change)(*config);
  return config->save(cv::core::config::config_path());
}

}  // namespace corvane
