#pragma once
// The set-up hook and the run-event handler, shared by the window shell and the console harness.

#include "cv/base/error.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "host/app_handle.hpp"
#include "host/run_event.hpp"

namespace corvane {

// The settings and the opened library (migrated, its indexes built): the slow part of the
// set-up, which needs no shell, so it can run while the window is made.
struct OpenedLibrary {
  cv::core::config::AppConfig config;
  cv::core::db::LibraryConnection library;
};
cv::Result<OpenedLibrary> open_library();

// The rest of the set-up: registers the state and starts what runs beside the commands.
cv::Status finish_setup(AppHandle& app, OpenedLibrary opened);

// Both, once, before the page's first command is let through.
cv::Status setup_app(AppHandle& app);

// Acts on the exit event alone: stops the daemon, then reports Soulseek as stopped.
void run_event_handler(AppHandle& app, RunEvent event);

}  // namespace corvane
