#include "organize/auto_organize.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "files/path_pattern.hpp"
#include "host/events.hpp"
#include "organize/organize_change.hpp"
#include "organize/organize_commands.hpp"
#include "state/app_state.hpp"

namespace corvane::organize {

namespace fs = std::filesystem;
namespace db = cv::core::db;

namespace {

constexpr std::string_view kTarget = "corvane_lib";

void warn_failed(const std::string& text) {
  cv::log::warn(kTarget, "auto-organize of downloads failed: {}", text);
}

// Once per download folder: the setting stays on, so every later run would say it again.
void warn_holds_music_once(AppState& state, const fs::path& download_dir) {
  auto warned = state.organize_music_warned.lock();
  if (*warned == download_dir) return;
  *warned = download_dir;
  cv::log::warn(kTarget,
                "auto-organize of downloads skipped: the download folder {} holds a music folder",
                download_dir.string());
}

// A transfer the poller has not seen finish (any state but "completed").
struct UnfinishedTransfer {
  std::string filename;  // the peer's path, '/' or '\' separated
  std::optional<std::string> local_path;
};

cv::Result<std::vector<UnfinishedTransfer>> unfinished_transfers(db::LibraryConnection& conn) {
  return db::query_list<UnfinishedTransfer>(
      conn, "SELECT filename, local_path FROM transfers WHERE state <> 'completed'", {},
      {"reading transfers", "reading transfers", "reading transfers"},
      [](const db::Statement& s) -> cv::Result<UnfinishedTransfer> {
        auto filename = db::col::text(s, 0);
        if (!filename) return cv::fail(std::move(filename.error()));
        auto local = db::col::opt_text(s, 1);
        if (!local) return cv::fail(std::move(local.error()));
        return UnfinishedTransfer{std::move(*filename), std::move(*local)};
      });
}

// The part of a peer's path after its last '/' or '\'.
std::string_view peer_tail(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Where the daemon writes a download: the download folder, the last folder of the peer's
// path, the file name.
std::optional<fs::path> daemon_place(const fs::path& download_dir, std::string_view filename) {
  const std::string_view base = peer_tail(filename);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  std::string_view rest = filename.substr(0, filename.size() - base.size());
  if (!rest.empty()) rest.remove_suffix(1);
  if (rest.empty()) return download_dir / base;
  const std::string_view folder = peer_tail(rest);
  if (folder.empty() || folder == "." || folder == "..") return std::nullopt;
  return download_dir / folder / base;
}

// The files of unfinished transfers, in normal form: the place the poller recorded, else the
// place the daemon writes to.
std::unordered_set<std::string> unfinished_places(const std::vector<UnfinishedTransfer>& rows,
                                                  const fs::path& download_dir) {
  std::unordered_set<std::string> places;
  for (const UnfinishedTransfer& row : rows) {
    if (row.local_path)
      places.insert(fs::path(*row.local_path).lexically_normal().string());
    else if (auto place = daemon_place(download_dir, row.filename))
      places.insert(place->lexically_normal().string());
  }
  return places;
}

// A download that has gone since the scan is not reported on every run.
bool regular_file_at(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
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
  std::vector<UnfinishedTransfer> unfinished;
  std::vector<fs::path> music_folders;
  fs::path download_dir;
  fs::path incomplete_dir;
  std::string pattern;
  {
    // Lock order: library, then config.
    auto conn = state->library.lock();
    auto all = db::fetch_all_tracks(*conn);
    if (!all) return warn_failed(all.error().outermost());
    tracks = std::move(*all);
    auto transfers = unfinished_transfers(*conn);
    if (!transfers) return warn_failed(transfers.error().outermost());
    unfinished = std::move(*transfers);
    auto config = state->config.lock();
    music_folders = config->music_folders;
    download_dir = config->download_dir;
    incomplete_dir = config->incomplete_dir;
    pattern = config->organize.pattern;
  }

  // One finished download must not put a whole music folder up for moves.
  const std::vector<fs::path> download_normal{download_dir.lexically_normal()};
  for (const fs::path& music : music_folders) {
    if (containing_music_folder(music.lexically_normal(), download_normal).empty()) continue;
    warn_holds_music_once(*state, download_dir);
    return;
  }
  const std::unordered_set<std::string> busy = unfinished_places(unfinished, download_dir);
  std::unordered_map<std::string, std::int64_t> claims;
  std::vector<OrganizeChange> plan;
  for (const db::Track& t : tracks) {
    if (!lies_inside(t.path, download_dir)) continue;
    // Only finished files: never one the daemon is still writing.
    if (!incomplete_dir.empty() && lies_inside(t.path, incomplete_dir)) continue;
    if (busy.contains(fs::path(t.path).lexically_normal().string())) continue;
    if (!regular_file_at(t.path)) continue;
    // No music folder holds it, or the pattern leads out of it: left where it is.
    auto target = pattern_target(t, pattern, music_folders);
    if (!target) continue;
    std::string to = target->string();
    if (to == t.path) continue;
    if (!claims.try_emplace(to, t.id).second) continue;
    plan.push_back({t.id, t.path, std::move(to), std::nullopt});
  }
  if (plan.empty()) return;

  // One download that cannot move (a name too long, say) is reported and the rest go on.
  std::vector<OrganizeChange> failed;
  auto moved = apply_organize_moves(*state, plan, nullptr, &failed);
  // A library failure answers every download left with one text: said once.
  const std::string* said = nullptr;
  for (const OrganizeChange& f : failed) {
    if (said && f.error == *said) continue;
    warn_failed(f.error.value_or(""));
    if (f.error) said = &*f.error;
  }
  if (!moved) return warn_failed(moved.error().outermost());
  if (*moved > 0 || failed.empty()) app.emit(event::kLibraryChanged, "null");
}

}  // namespace corvane::organize
