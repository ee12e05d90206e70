#include "soulseek/share_scans.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include "cv/base/files.hpp"
#include "cv/base/json.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/slsk/client/daemon_state.hpp"
#include "daemon/daemon_loop.hpp"

namespace corvane::slsk {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "corvane_lib::slsk_manager";
constexpr std::string_view kRecordName = "shares-scanned.json";
// How often the daemon is looked at; after how many looks a list it has not shown it read
// counts as read all the same; after how many failed looks the task gives up.
constexpr auto kLook = std::chrono::milliseconds(500);
constexpr int kLooksUntilRead = 20;
constexpr int kFailedLooksAtMost = 20;

fs::path record_path(const fs::path& data_dir) {
  return data_dir / kRecordName;
}

void record_completed(const fs::path& data_dir, const std::vector<std::string>& entries) {
  cv::json::Writer w;
  w.begin_array();
  for (const std::string& entry : entries) w.value(entry);
  w.end_array();
  if (auto saved = cv::files::replace_file(record_path(data_dir), w.take(), 0600); !saved)
    cv::log::warn(kLogTarget, "recording the completed share scan failed: {}",
                  saved.error().chain());
}

// One look: asks for the scan the last list needs when the moment has come, and records a
// scan seen to its end. False when nothing is left to do.
bool look(ShareScans& scans, const cv::slsk::SlskClient& client, int& failed) {
  auto app = cv::slsk::slskd_get_application(client);
  if (!app) return ++failed < kFailedLooksAtMost;
  failed = 0;
  std::unique_lock lock(scans.mutex);
  if (scans.written > scans.asked) {
    using Shown = ShareScans::Shown;
    ++scans.looks;
    if (scans.shown != Shown::Read) {
      if (!app->shares_pending) scans.shown = Shown::MarkOurs;
      const bool mark_is_ours = scans.shown == Shown::MarkOurs ||
                                (scans.shown == Shown::MarkAfterScan && !app->shares_scanning);
      if ((app->shares_pending && mark_is_ours) || scans.looks >= kLooksUntilRead)
        scans.shown = Shown::Read;
    }
    // A scan asked for now would be dropped: ask once it has ended.
    if (scans.shown != Shown::Read || app->shares_scanning) return true;
    const std::uint64_t list = scans.written;
    lock.unlock();
    forget_share_scan(scans.data_dir);
    auto asked = cv::slsk::slskd_rescan_shares(client);
    lock.lock();
    if (!asked) {
      cv::log::warn(kLogTarget, "asking slskd to scan the shares failed: {}",
                    asked.error().display());
      return ++failed < kFailedLooksAtMost;
    }
    scans.asked = list;
    scans.scan_under_way = true;
    return true;
  }
  // The daemon marks its scan as running before it answers the ask.
  if (scans.scan_under_way && !app->shares_scanning) {
    scans.scan_under_way = false;
    record_completed(scans.data_dir, scans.entries);
  }
  if (scans.scan_under_way) return true;
  scans.watched = false;
  return false;
}

void keep(const AppHandle& app, std::uint64_t start_generation,
          const std::shared_ptr<ShareScans>& scans) {
  {
    std::lock_guard lock(scans->mutex);
    if (scans->watched) return;
    scans->watched = true;
  }
  daemon::run_daemon_loop(
      app, start_generation, kLook,
      [scans, failed = 0](const AppHandle&, AppState&, const cv::slsk::SlskClient& client) mutable
      -> std::optional<std::chrono::milliseconds> {
        if (look(*scans, client, failed)) return kLook;
        return std::nullopt;
      });
}

}  // namespace

std::optional<std::vector<std::string>> completed_share_scan(const fs::path& data_dir) {
  auto text = cv::files::read_file_bytes(record_path(data_dir));
  if (!text) return std::nullopt;
  auto value = cv::json::parse_strict(*text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> entries;
  for (const auto& entry : *value) {
    if (!entry.is_string()) return std::nullopt;
    entries.push_back(entry.get<std::string>());
  }
  return entries;
}

void forget_share_scan(const fs::path& data_dir) {
  std::error_code ignored;
  fs::remove(record_path(data_dir), ignored);
}

std::shared_ptr<ShareScans> started_share_scans(fs::path data_dir, std::vector<std::string> entries,
                                                bool scan_asked) {
  auto scans = std::make_shared<ShareScans>();
  scans->data_dir = std::move(data_dir);
  scans->entries = std::move(entries);
  scans->written = 1;
  scans->asked = 1;
  scans->scan_under_way = scan_asked;
  return scans;
}

void scan_written_shares(const AppHandle& app, std::uint64_t start_generation,
                         const std::shared_ptr<ShareScans>& scans,
                         std::vector<std::string> entries) {
  {
    std::lock_guard lock(scans->mutex);
    using Shown = ShareScans::Shown;
    // The start's own list never set the mark.
    scans->shown = scans->written > scans->asked               ? Shown::MarkUnsure
                   : scans->scan_under_way && scans->asked > 1 ? Shown::MarkAfterScan
                                                               : Shown::MarkOurs;
    ++scans->written;
    scans->entries = std::move(entries);
    scans->looks = 0;
  }
  keep(app, start_generation, scans);
}

void watch_share_scans(const AppHandle& app, std::uint64_t start_generation,
                       const std::shared_ptr<ShareScans>& scans) {
  bool under_way = false;
  {
    std::lock_guard lock(scans->mutex);
    under_way = scans->scan_under_way;
  }
  if (under_way) keep(app, start_generation, scans);
}

}  // namespace corvane::slsk
