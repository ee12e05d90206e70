#include "organize/auto_organize.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/tracks.hpp"
#include "host/events.hpp"
#include "organize/organize_change.hpp"
#include "organize/organize_commands.hpp"
#include "organize/path_pattern.hpp"

namespace corvane::organize {

namespace fs = std::filesystem;
namespace db = cv::core::db;

namespace {

constexpr std::string_view kTarget = "corvane_lib";

void warn_failed(const std::string& text) {
  cv::log::warn(kTarget, "auto-organize of downloads failed: {}", text);
}

// Once per download folder: the setting stays on, so every later run would say it again.
void warn_holds_music_once(const fs::path& download_dir) {
  static std::mutex mutex;
  static std::optional<fs::path> warned;
  std::lock_guard lock(mutex);
  if (warned == download_dir) return;
  warned = download_dir;
  cv::log::warn(kTarget,
                "auto-organize of downloads skipped: the download folder {} holds a music folder",
                download_dir.string());
}

// Checks the scan flag, then waits one poll interval, at most max_polls times.
void wait_for_scan(AppHandle app, AutoOrganizeWaits waits, int polls_done) {
  auto state = app_state(app);
  if (!state) return;
  if (!state->scan_running.load() || polls_done >= waits.max_polls)
    return organize_downloads_now(app);
  app.runtime().after(waits.poll,
                      [app, waits, polls_done] { wait_for_scan(app, waits, polls_done + 1); });
}

}  // namespace

void auto_organize_downloads(const AppHandle& app, const AutoOrganizeWaits& waits) {
  AppHandle own = clone_app_handle(app);
  own.runtime().after(waits.first, [own, waits] { wait_for_scan(own, waits, 0); });
}

void organize_downloads_now(const AppHandle& app) {
  auto state = app_state(app);
  if (!state) return;
  std::vector<db::Track> tracks;
  std::vector<fs::path> music_folders;
  fs::path download_dir;
  std::string pattern;
  {
    // Lock order: library, then config.
    auto conn = state->library.lock();
    auto all = db::fetch_all_tracks(*conn);
    if (!all) return warn_failed(all.error().outermost());
    tracks = std::move(*all);
    auto config = state->config.lock();
    music_folders = config->music_folders;
    download_dir = config->download_dir;
    pattern = config->organize.pattern;
  }

  // One finished download must not put a whole music folder up for moves.
  const std::vector<fs::path> download_normal{download_dir.lexically_normal()};
  for (const fs::path& music : music_folders) {
    if (containing_music_folder(music.lexically_normal(), download_normal).empty()) continue;
    warn_holds_music_once(download_dir);
    return;
  }
  const std::vector<fs::path> download_folder{download_dir};
  std::unordered_map<std::string, std::int64_t> claims;
  std::vector<OrganizeChange> plan;
  for (const db::Track& t : tracks) {
    if (containing_music_folder(t.path, download_folder).empty()) continue;
    // No music folder holds it, or the pattern leads out of it: left where it is.
    auto target = pattern_target(t, pattern, music_folders);
    if (!target) continue;
    std::string to = target->string();
    if (to == t.path) continue;
    if (!claims.try_emplace(to, t.id).second) continue;
    plan.push_back({t.id, t.path, std::move(to), std::nullopt});
  }
  if (plan.empty()) return;

  auto moved = apply_organize_moves(*state, plan);
  if (!moved) return warn_failed(moved.error().outermost());
  app.emit(event::kLibraryChanged, "null");
}

}  // namespace corvane::organize
