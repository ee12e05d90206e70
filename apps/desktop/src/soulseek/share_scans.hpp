#pragma once
// The share scans of one running daemon. It takes a changed share list from slskd.yml a
// moment after the write, and shares it only after a scan that began once it had read it. A
// scan asked for while one runs is answered and dropped, and the end of any scan clears the
// daemon's mark of a change waiting for one, so a change it read during a scan would stay
// unscanned: one task asks for each scan at a moment it counts. Each scan it sees to its end
// is recorded with its share list in the daemon's data folder, so the next start with that
// list lets the daemon restore its saved cache rather than share nothing until a full scan.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/app_handle.hpp"

namespace corvane::slsk {

struct ShareScans {
  std::mutex mutex;
  std::filesystem::path data_dir;
  std::uint64_t written = 0;         // share lists written, the start's first
  std::uint64_t asked = 0;           // the last of them a scan was asked for
  std::vector<std::string> entries;  // the last one, as slskd.yml holds it
  // What the daemon has shown of the last list: its mark of a change waiting for a scan is
  // that list's only once no earlier list can have set it. Seen clear since the write, any
  // mark is the last list's.
  enum class Shown {
    MarkUnsure,     // an earlier list not asked for yet may have set the mark
    MarkAfterScan,  // an earlier list's scan runs, whose end clears the mark: ours once none runs
    MarkOurs,       // a mark is the last list's
    Read,           // the daemon has read it (or has been looked at long enough)
  };
  Shown shown = Shown::Read;
  int looks = 0;                // since the write
  bool scan_under_way = false;  // the last asked for has not been seen to end
  bool watched = false;         // a task looks after them
};

// The share list a scan last completed for the daemon of `data_dir`; none when no scan was
// seen to its end since the last one was asked for.
std::optional<std::vector<std::string>> completed_share_scan(const std::filesystem::path& data_dir);
// Forgets it: the daemon's cache is not that list's any more, or may not be.
void forget_share_scan(const std::filesystem::path& data_dir);

// The share scans of a daemon started with the share list `entries`: when `scan_asked`, the
// start has asked for a scan, which is watched to its end.
std::shared_ptr<ShareScans> started_share_scans(std::filesystem::path data_dir,
                                                std::vector<std::string> entries, bool scan_asked);
// Asks the daemon of `start_generation` for a scan once it has read the share list `entries`
// just written, and while no scan runs.
void scan_written_shares(const AppHandle& app, std::uint64_t start_generation,
                         const std::shared_ptr<ShareScans>& scans,
                         std::vector<std::string> entries);
// Watches the scan the start asked for to its end.
void watch_share_scans(const AppHandle& app, std::uint64_t start_generation,
                       const std::shared_ptr<ShareScans>& scans);

}  // namespace corvane::slsk
