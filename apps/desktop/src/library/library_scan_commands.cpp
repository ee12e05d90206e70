#include "library/library_scan_commands.hpp"

#include "state/command_state.hpp"

#include <sys/stat.h>

#include "state/app_state.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {

cv::Status scan_library(const AppHandle& app, AppState& state) {
  // Only read here; the swap in spawn_scan_thread settles a race between two requests.
  if (state.scan_running.load()) return cv::fail("a scan is already running");
  if (state.config.lock()->music_folders.empty()) return cv::fail("no music folders configured");
  start_library_scan(app);
  return {};
}

cv::Status downloads_scan(const AppHandle& app, AppState& state) {
  const std::filesystem::path dir = state.config.lock()->download_dir;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) spawn_scan_thread(app, {dir});
  return {};
}

}  // namespace corvane
