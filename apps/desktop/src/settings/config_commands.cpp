#include "settings/config_commands.hpp"

#include "state/app_state.hpp"
#include "state/change_settings.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {

namespace {
constexpr const char* kAppVersion = "0.1.52";
}

cv::Result<cv::core::config::AppConfig> get_config(AppState& state) {
  // A copy, so the lock is not held while it is written.
  return state.config.lock()->clone();
}

cv::Result<std::string> get_app_version() {
  return kAppVersion;
}

cv::Status set_music_folders(const AppHandle& app, AppState& state, FoldersArgs args) {
  // Kept exactly as given: no existence check, duplicates and order kept.
  cv::Status saved = change_settings(state, [&](cv::core::config::AppConfig& config) {
    config.music_folders.assign(args.folders.begin(), args.folders.end());
  });
  if (!saved) return saved;
  // After the config lock is released: the watcher reads the settings itself.
  restart_folder_watcher(app);
  return {};
}

}  // namespace corvane
