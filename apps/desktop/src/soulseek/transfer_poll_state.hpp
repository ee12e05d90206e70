#pragma once
// What the transfer poller keeps between its polls.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "cv/slsk/client/downloads.hpp"

namespace corvane::slsk {

// Duplicate entries already asked to go, and whether each was finished then. The daemon hides
// only a finished entry; a running one is cancelled first and listed as "Completed,
// Cancelled" a moment later, when it is asked once more. An entry the daemon keeps listing
// all the same is asked again only after a pause that doubles each time, and is logged only
// the first time it is asked. A daemon that refuses a removal is asked nothing more until a
// pause of its own, doubling with each refusal in a row, so thousands of entries it will not
// remove cost a request now and then, not one per entry and pause.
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

  // Whether removals may be asked at `now_ms`: not during the pause after a refusal.
  bool open(std::int64_t now_ms) const {
    std::lock_guard lock(mutex_);
    return now_ms >= refused_until_ms_;
  }
  // How the daemon answered a removal asked at `now_ms`.
  void answered(bool refused, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    if (!refused) {
      refusal_pause_ms_ = 0;
      refused_until_ms_ = 0;
      return;
    }
    refusal_pause_ms_ =
        refusal_pause_ms_ ? std::min(refusal_pause_ms_ * 2, kLongestPauseMs) : kFirstPauseMs;
    refused_until_ms_ = now_ms + refusal_pause_ms_;
  }

  // Forgets the entries the daemon no longer lists, so what is kept never outgrows its list,
  // and every entry still listed keeps its pause however many there are.
  void keep_listed(const std::unordered_set<std::string_view>& listed) {
    std::lock_guard lock(mutex_);
    std::erase_if(asked_, [&](const auto& entry) { return !listed.contains(entry.first); });
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return asked_.empty();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return asked_.size();
  }

 private:
  struct Entry {
    bool finished = false;
    std::int64_t pause_ms = kFirstPauseMs;
    std::int64_t next_ms = 0;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> asked_;
  std::int64_t refusal_pause_ms_ = 0;
  std::int64_t refused_until_ms_ = 0;
};

// Downloads a start of the daemon interrupted: after its first login it enqueues them again
// one user at a time, each after a peer lookup and a connection, which can take minutes with
// many unreachable peers; a re-enqueue that fails (an offline peer) is only logged. Their rows
// stay queued until the login, and then while every user still waiting could yet have had its
// turn since the last one seen to come back.
class RequeueWatch {
 public:
  // What one user's turn may take: the daemon's peer lookup and its connect timeout (10 s),
  // with room to spare.
  static constexpr std::int64_t kPerUserMs = 30'000;

  // Whether the daemon of the start at `session_ms` is yet to be seen logged in.
  bool awaiting_login(std::int64_t session_ms) const {
    std::lock_guard lock(mutex_);
    return session_ms != session_ms_ || !logged_in_ms_;
  }
  // The daemon of that start was seen logged in at `now_ms`.
  void logged_in(std::int64_t session_ms, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    if (session_ms != session_ms_) reset(session_ms);
    if (!logged_in_ms_) logged_in_ms_ = progress_ms_ = now_ms;
  }
  // Whether the interrupted downloads of `pending_users` users, as a poll at `now_ms` finds
  // them, may still be enqueued again.
  bool still_coming(std::int64_t session_ms, std::size_t pending_users, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    if (session_ms != session_ms_) reset(session_ms);
    if (!logged_in_ms_) return true;
    if (!pending_users_ || pending_users < *pending_users_) {
      // A user's downloads came back (or the first look since the login).
      if (pending_users_) progress_ms_ = now_ms;
      pending_users_ = pending_users;
    }
    return now_ms < progress_ms_ + static_cast<std::int64_t>(*pending_users_) * per_user_ms;
  }

  // Tests shorten it.
  std::int64_t per_user_ms = kPerUserMs;

 private:
  void reset(std::int64_t session_ms) {
    session_ms_ = session_ms;
    logged_in_ms_.reset();
    pending_users_.reset();
    progress_ms_ = 0;
  }
  mutable std::mutex mutex_;
  std::int64_t session_ms_ = -1;
  std::optional<std::int64_t> logged_in_ms_;
  std::optional<std::size_t> pending_users_;
  std::int64_t progress_ms_ = 0;
};

struct TransferPollState {
  // Held across one poll, so a download's completion is seen by exactly one of them.
  std::mutex poll_serial;
  // Held from a listing of the daemon's downloads to the end of the poll of that list, or
  // across a clearing command, so no poll writes a list taken before a removal after it.
  std::mutex listing;
  DuplicatesAsked duplicates_asked;
  // Entries of completed downloads asked to go (with remove=true) once their rows were
  // completed and followed up; a refusal is asked again after the same pauses.
  DuplicatesAsked finished_asked;
  // Every enqueue of the page's commands and the wishlist waits its turn here: the daemon
  // takes two at a time.
  cv::slsk::EnqueueQueue enqueues;
  // How long an enqueue may take once sent; tests shorten it.
  cv::slsk::EnqueueLimits enqueue;
  RequeueWatch requeue;
};

}  // namespace corvane::slsk
