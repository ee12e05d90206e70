#pragma once
// The share scan and the cache of shared files it fills (share_routes.cpp).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "request_log.hpp"
#include "settings.hpp"
#include "store.hpp"

namespace cv::test::fake_slskd {

class ShareScan {
 public:
  // `scan_time`: how long a scan takes; none: until finish_now().
  ShareScan(const Store& store, RequestLog& log, std::vector<Share> shares,
            std::optional<std::chrono::milliseconds> scan_time);
  // No finished scan, a different share list, or an interrupted scan.
  bool needed() const;
  // The cache the last finished scan saved becomes the live one, as at a start without
  // --no-share-scan when no scan is needed.
  void restore();
  // Scans now, blocking; used before the web server listens.
  void run();
  // Starts a scan of the shares now listed on a thread of its own; nothing when one runs.
  void start();
  // Ends the scan under way now; false when none runs.
  bool finish_now();
  // A changed share list read from slskd.yml while running: shared only after the next scan
  // that starts with it, pending until a scan ends.
  void change(std::vector<Share> shares);
  // {"scanning", "scanPending", "directories", "files"} as the application state shows them.
  Json state() const;
  // Whether a peer may have the file, named as peers name it: the share's name, then the
  // path below the share with "\" between the parts.
  bool shared(const std::string& filename) const;

 private:
  // The shares the scan covers, and its number.
  std::pair<std::vector<Share>, std::uint64_t> begin();
  void wait_out(std::uint64_t scan);
  void finish(const std::vector<Share>& scanned);
  const Store& store_;
  RequestLog& log_;
  std::vector<Share> shares_;
  const std::optional<std::chrono::milliseconds> scan_time_;
  mutable std::mutex mutex_;
  std::condition_variable finished_early_;
  // {"state": "scanning" | "finished", "shares", "directories", "files", "cache"}
  Json record_;
  std::set<std::string> live_;  // what peers may have now
  bool scanning_ = false;
  std::uint64_t scans_ = 0;        // scans begun
  std::uint64_t ended_early_ = 0;  // the last scan finish_now() ended
  bool pending_ = false;
};

}  // namespace cv::test::fake_slskd
