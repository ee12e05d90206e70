#pragma once
// The set-up hook and the run-event handler, shared by the window shell and the console harness.

#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "host/run_event.hpp"

namespace corvane {

// Runs once on the GUI thread after the main window exists and before the page's first command.
cv::Status setup_app(AppHandle& app);

// Acts on the exit event alone: stops the daemon, then reports Soulseek as stopped.
void run_event_handler(AppHandle& app, RunEvent event);

}  // namespace corvane
