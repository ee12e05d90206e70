#pragma once
// What the transfer poller keeps between its polls.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "cv/slsk/client/downloads.hpp"

namespace corvane::slsk {

// Duplicate entries already asked to go, and whether each was finished then. The daemon hides
// only a finished entry; a running one is cancelled first and listed as "Completed,
// Cancelled" a moment later, when it is asked once more. An entry the daemon keeps listing
// all the same is asked again only after a pause that doubles each time, and is logged only
// the first time it is asked.
class DuplicatesAsked {
 public:
  static constexpr std::int64_t kFirstPauseMs = 5000;
  static constexpr std::int64_t kLongestPauseMs = 300000;

  struct Ask {
    bool now = false;    // ask the daemon now
    bool first = false;  // the first time for this entry: say so in the log
  };

  // Whether the entry should be asked to go at `now_ms`, noting that it was.
  Ask ask(const std::string& id, bool finished, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    auto it = asked_.find(id);
    if (it == asked_.end()) {
      if (asked_.size() >= 4096) asked_.clear();
      asked_.emplace(id, Entry{finished, kFirstPauseMs, now_ms + kFirstPauseMs});
      return {true, true};
    }
    Entry& e = it->second;
    // Its cancel has ended: now it can be hidden.
    if (finished && !e.finished) {
      e = {true, kFirstPauseMs, now_ms + kFirstPauseMs};
      return {true, false};
    }
    if (now_ms < e.next_ms) return {};
    e.pause_ms = std::min(e.pause_ms * 2, kLongestPauseMs);
    e.next_ms = now_ms + e.pause_ms;
    return {true, false};
  }

 private:
  struct Entry {
    bool finished = false;
    std::int64_t pause_ms = kFirstPauseMs;
    std::int64_t next_ms = 0;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> asked_;
};

struct TransferPollState {
  // Held across one poll, so a download's completion is seen by exactly one of them.
  std::mutex poll_serial;
  // Held from a listing of the daemon's downloads to the end of the poll of that list, or
  // across a clearing command, so no poll writes a list taken before a removal after it.
  std::mutex listing;
  DuplicatesAsked duplicates_asked;
  // Every enqueue of the page's commands and the wishlist waits its turn here: the daemon
  // takes two at a time.
  cv::slsk::EnqueueQueue enqueues;
  // How long an enqueue may take once sent; tests shorten it.
  cv::slsk::EnqueueLimits enqueue;
};

}  // namespace corvane::slsk
