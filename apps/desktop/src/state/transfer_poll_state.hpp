#pragma once
// What the transfer poller keeps between its polls.

#include <mutex>
#include <string>
#include <unordered_map>

namespace corvane::slsk {

// Duplicate entries already asked to go, and whether each was finished then. The daemon hides
// only a finished entry; a running one is cancelled first and listed as "Completed,
// Cancelled" a moment later, when it is asked once more. Nothing is asked twice in the same
// state, so a daemon that keeps listing an entry is not asked, and logged, on every tick.
class DuplicatesAsked {
 public:
  // Whether the entry should be asked to go now, noting that it was.
  bool ask(const std::string& id, bool finished) {
    std::lock_guard lock(mutex_);
    auto it = asked_.find(id);
    if (it != asked_.end() && (it->second || !finished)) return false;
    if (asked_.size() >= 4096) asked_.clear();
    asked_[id] = finished;
    return true;
  }
  void forget(const std::string& id) {
    std::lock_guard lock(mutex_);
    asked_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, bool> asked_;
};

struct TransferPollState {
  // Held across one poll, so a download's completion is seen by exactly one of them.
  std::mutex poll_serial;
  // Held from a listing of the daemon's downloads to the end of the poll of that list, or
  // across a clearing command, so no poll writes a list taken before a removal after it.
  std::mutex listing;
  DuplicatesAsked duplicates_asked;
};

}  // namespace corvane::slsk
