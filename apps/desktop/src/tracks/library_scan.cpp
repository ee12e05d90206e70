#include "tracks/library_scan.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/base/paths.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/scanner.hpp"
#include "host/events.hpp"
#include "state/app_state.hpp"
#include "wire/scan_json.hpp"

namespace corvane {

namespace fs = std::filesystem;
namespace lib = cv::core::library;

namespace {

constexpr std::string_view kTarget = "corvane_lib";

struct ScanJob {
  AppHandle app;
  std::vector<fs::path> folders;
  fs::path art_dir;
};

void run_scan_job(const ScanJob& job) {
  auto state = app_state(job.app);
  if (!state) {
    return;
  }
  auto emit_progress = [&](const lib::ScanProgress& p) {
    cv::json::Writer w;
    wire::write_scan_progress_json(w, p);
    job.app.emit(event::kScanProgress, w.take());
  };
  // Held a step at a time: database commands get in between the scan's steps.
  auto with_library = [&](const lib::LibraryStep& step) {
    auto library = state->library.lock();
    step(*library);
  };
  auto summary = lib::run_scan(with_library, job.folders, job.art_dir, emit_progress);
  cv::json::Writer w;
  if (summary) {
    wire::write_scan_summary_json(w, *summary);
  } else {
    cv::log::error(kTarget, "scan failed: {}", summary.error().chain());
    wire::write_scan_summary_json(w, lib::ScanSummary{0, 0, 0, 0, 1, 0});
  }
  state->scan_running.store(false);
  job.app.emit(event::kScanDone, w.take());
  // Also after a failure: rows may have changed before it.
  job.app.emit(event::kLibraryChanged, "null");
}

// A scan already running may not cover the download folder: this one waits its turn, however
// long that scan takes (a scan always ends).
constexpr auto kScanTurnWait = std::chrono::milliseconds(500);

void scan_after_downloads(AppHandle app) {
  auto state = app_state(app);
  if (!state) return;
  if (state->scan_running.load()) {
    (void)app.runtime().after(kScanTurnWait, [app] { scan_after_downloads(app); });
    return;
  }
  std::vector<fs::path> folders;
  fs::path downloads;
  {
    auto config = state->config.lock();
    folders = config->music_folders;
    downloads = config->download_dir;
  }
  std::error_code ec;
  const bool held = std::any_of(folders.begin(), folders.end(), [&](const fs::path& music) {
    return lib::path_is_under(downloads, music);
  });
  if (!downloads.empty() && !held && fs::is_directory(downloads, ec)) folders.push_back(downloads);
  spawn_scan_thread(app, std::move(folders));
}

}  // namespace

fs::path app_data_dir() {
  return cv::paths::app_data_dir();
}

void spawn_scan_thread(const AppHandle& app, std::vector<fs::path> folders) {
  auto state = app_state(app);
  if (!state) return;
  if (state->scan_running.exchange(true)) return;
  if (folders.empty()) {
    state->scan_running.store(false);
    return;
  }
  ScanJob job{clone_app_handle(app), std::move(folders), app_data_dir() / "artwork"};
  try {
    std::thread([job = std::move(job)] { run_scan_job(job); }).detach();
  } catch (const std::system_error& e) {
    // No thread, no scan: the flag must not stay set for ever.
    state->scan_running.store(false);
    cv::log::error(kTarget, "scan failed: starting the scan thread: {}", e.what());
  }
}

void start_library_scan(const AppHandle& app) {
  auto state = app_state(app);
  if (!state) return;
  std::vector<fs::path> folders = state->config.lock()->music_folders;
  spawn_scan_thread(app, std::move(folders));
}

void start_scan_after_downloads(const AppHandle& app) {
  scan_after_downloads(clone_app_handle(app));
}

void stop_folder_watcher(std::optional<lib::FolderWatcher>& slot) {
  // The watches and their thread go first, then the slot's sending end: with every
  // sender gone the debounce thread ends at its next wait.
  if (slot) slot->fs.reset();
  slot.reset();
}

void restart_folder_watcher(const AppHandle& app) {
  restart_folder_watcher(app, lib::quiet_for(lib::kDebounceQuiet));
}

void restart_folder_watcher(const AppHandle& app, lib::QuietWait wait_quiet) {
  auto state = app_state(app);
  if (!state) return;
  // The folders are read under the watcher's lock, so of two restarts (the start-up one runs
  // on its own thread) the one that saw the newer folders is the one that stays.
  auto slot = state->watcher.lock();
  std::vector<fs::path> folders = state->config.lock()->music_folders;
  stop_folder_watcher(*slot);
  if (folders.empty()) return;

  auto channel = lib::make_change_channel();
  auto start = [&]() -> cv::Result<std::unique_ptr<lib::InotifyWatcher>> {
    lib::ChangeSender handler_sender = channel.sender;
    auto watcher = lib::InotifyWatcher::create(
        [tx = std::move(handler_sender)](const cv::Result<lib::FsEvent>& ev) {
          if (ev && lib::counts_as_change(*ev)) (void)tx.send();
        });
    if (!watcher)
      return std::unexpected(
          std::move(watcher.error()).with_context("creating filesystem watcher"));
    for (const auto& folder : folders)
      if (auto st = (*watcher)->watch_recursive(folder); !st)
        return std::unexpected(
            std::move(st.error()).with_context("watching " + lib::path_text(folder)));
    return watcher;
  };
  auto watcher = start();
  if (!watcher) {
    cv::log::warn(kTarget, "filesystem watcher failed to start: {}", watcher.error().chain());
    return;
  }
  try {
    std::thread([rx = std::move(channel.receiver), app = clone_app_handle(app),
                 wait_quiet = std::move(wait_quiet)]() mutable {
      lib::run_debounce(std::move(rx), wait_quiet, [&] { start_library_scan(app); });
    }).detach();
  } catch (const std::system_error& e) {
    cv::log::warn(kTarget, "filesystem watcher failed to start: starting the debounce thread: {}",
                  e.what());
    return;
  }
  slot->emplace(lib::FolderWatcher{std::move(*watcher), std::move(channel.sender)});
}

}  // namespace corvane
