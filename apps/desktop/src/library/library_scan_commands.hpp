#pragma once
// The library scan commands.

#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

cv::Status scan_library(const AppHandle& app, AppState& state);
cv::Status downloads_scan(const AppHandle& app, AppState& state);

}  // namespace corvane
