#include "app/setup_app.hpp"

#include <chrono>

#include "app/listeners.hpp"
#include "cv/base/log.hpp"
#include "cv/base/paths.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "files/track_move.hpp"
#include "online/lastfm_session.hpp"
#include "player/player_event_bridge.hpp"
#include "player/player_setup.hpp"
#include "soulseek/daemon_status.hpp"
#include "state/app_state.hpp"
#include "tags/rename_reimport.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {

namespace {

constexpr std::chrono::milliseconds kWatchAfterStart{1500};

}  // namespace

cv::Result<OpenedLibrary> open_library() {
  cv::core::config::remove_interrupted_saves(cv::core::config::config_path());
  // A missing config.toml gives the defaults and is not written.
  auto config = cv::core::config::AppConfig::load(cv::core::config::config_path());
  if (!config) return std::unexpected(std::move(config.error()));
  auto library = cv::core::db::open_database(cv::paths::app_data_dir() / "library.db");
  if (!library) return std::unexpected(std::move(library.error()));
  return OpenedLibrary{std::move(*config), std::move(*library)};
}

cv::Status setup_app(AppHandle& app) {
  auto opened = open_library();
  if (!opened) return std::unexpected(std::move(opened.error()));
  return finish_setup(app, std::move(*opened));
}

cv::Status finish_setup(AppHandle& app, OpenedLibrary opened) {
  // No device is opened before something plays, so a machine without sound still starts.
  PlayerParts player = make_player(audio_output_from_env());
  auto built = std::make_shared<AppState>(std::move(opened.config), std::move(opened.library),
                                          std::move(player.controller));
  add_listeners(*built);
  start_player_event_bridge(std::move(player.events), clone_app_handle(app));
  app.manage(std::move(built));
  auto state = app_state(app);
  // Before anything scans: a scan would drop the row of a file that a cut-short move put
  // at its new place.
  if (auto recovered = organize::recover_interrupted_moves(*state); !recovered)
    cv::log::warn("corvane_lib", "finishing interrupted file moves failed: {}",
                  recovered.error().chain());
  apply_playback_settings(*state);
  // Watching walks every folder below the music folders: for a large library a tenth of a
  // second of system calls. Done here on the GUI thread it would hold back the page's load,
  // and even beside it, on a busy machine, the window's start shares the processors with it;
  // so it comes once the window has had its start. A change of the folders meanwhile waits on
  // the watcher's lock and reads the folders under it.
  cv::Runtime::shared().after(kWatchAfterStart,
                              [handle = clone_app_handle(app)] { restart_folder_watcher(handle); });

  // Restore the Last.fm sign-in; only a restored session is announced.
  cv::core::config::AppConfig settings = state->config.lock()->clone();
  auto session = lastfm::session_from_config(settings.lastfm);
  bool restored = session.has_value();
  *state->lastfm_session.lock() = std::move(session);
  if (restored) lastfm::emit_lastfm_status(app, lastfm::lastfm_status_from_state(app));
  return {};
}

void run_event_handler(AppHandle& app, RunEvent event) {
  if (event != RunEvent::Exit) return;
  // Blocks the GUI thread until the daemon is killed and reaped.
  slsk::block_on_stop_sidecar(app);
  // A re-import still running would meet the program's ending.
  wait_for_rename_reimports();
}

}  // namespace corvane
