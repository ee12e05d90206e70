#pragma once
// Automatic organising of finished downloads: library tracks inside the download folder are
// moved into the organiser pattern's layout within the music folder that holds them.

#include <chrono>

#include "host/app_handle.hpp"

namespace corvane::organize {

// How long a run waits for the library scan of a finished download before it plans.
struct AutoOrganizeWaits {
  std::chrono::milliseconds first{3000};
  std::chrono::milliseconds poll{500};
  int max_polls = 240;
};

// Started by the transfer poll that saw a download complete (when the setting is on).
// Returns at once; the run waits on timers, then plans and moves on a runtime worker.
// Failures only reach the log.
void auto_organize_downloads(const AppHandle& app, const AutoOrganizeWaits& waits = {});

// One run without the waits: plan from the library as it is now and move.
void organize_downloads_now(const AppHandle& app);

}  // namespace corvane::organize
