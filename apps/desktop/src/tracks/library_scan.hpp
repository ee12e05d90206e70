#pragma once
// Library scans on a thread of their own, at most one at a time, and the music-folder
// watcher that asks for one once the folders have been quiet for two seconds.

#include <filesystem>
#include <optional>
#include <vector>

#include "cv/core/library/watcher.hpp"
#include "host/app_handle.hpp"
#include "host/locked.hpp"

namespace corvane {

// The application data folder, computed afresh; nothing is created.
std::filesystem::path app_data_dir();

// Starts the scan thread over the folders unless a scan runs (then the request is dropped).
void spawn_scan_thread(const AppHandle& app, std::vector<std::filesystem::path> folders);
// Scans every music folder.
void start_library_scan(const AppHandle& app);
// Scans every music folder and the download folder (when it exists and no music folder
// holds it), so that finished downloads become library tracks where they landed.
void start_scan_after_downloads(const AppHandle& app);

// Replaces the running watcher with one over the current music folders (none when there
// are none). A failure to start is logged; callers learn nothing of it.
void restart_folder_watcher(const AppHandle& app);
// The same with the debounce's quiet wait given, so a test decides when the folders are quiet.
void restart_folder_watcher(const AppHandle& app, cv::core::library::QuietWait wait_quiet);
// Stops the watcher in the slot, if any, and leaves the slot empty.
void stop_folder_watcher(std::optional<cv::core::library::FolderWatcher>& slot);

}  // namespace corvane
