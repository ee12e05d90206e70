#pragma once
// What the event poller keeps in memory across passes and daemon starts: the ids handled
// lately (so a page seen again costs no database read) and the pass pacing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::chat {

class SeenEvents {
 public:
  static constexpr std::size_t kCapacity = 400;

  // Takes one page's ids in handling order; answers, for each, whether it is new. The page's
  // ids become the newest; the oldest others are dropped beyond kCapacity, so a page never
  // loses its own ids and is never handled twice.
  std::vector<bool> admit_page(const std::vector<std::string_view>& ids);

  std::size_t size() const { return order_.size(); }
  bool contains(std::string_view id) const { return where_.contains(std::string(id)); }

 private:
  struct Entry {
    std::string id;
    std::uint64_t page = 0;  // the last page that held it
  };
  std::list<Entry> order_;  // oldest first
  std::unordered_map<std::string, std::list<Entry>::iterator> where_;
  std::uint64_t page_ = 0;
};

// Where the poller stands in a burst longer than one pass: the next pass reads on upwards from
// here instead of from the newest page, so the burst is taken in whole and oldest first.
// Positions count from the oldest event of the daemon's log, which never moves as events are
// added (the log is never pruned).
struct FeedCursor {
  std::uint64_t below = 0;             // events at or below the cursor: handled or old
  std::optional<std::string> last_id;  // the newest of them; none when `below` is 0
  std::uint64_t total = 0;             // the log's length at the last read
};

// The poller's state across daemon starts.
struct ChatEventFeed {
  SeenEvents seen;
  std::optional<FeedCursor> backlog;
  // Time between the end of one pass and the next fetch; tests shorten it.
  std::chrono::milliseconds poll_period{2000};
  // When the running daemon was started (ms since the epoch). Before anything was ever taken
  // in, events older than this belong to an earlier life of the daemon's log.
  std::optional<std::int64_t> daemon_started_ms;
  // The start of the last pass that went through, by the wall clock (ms since the epoch) and
  // the steady one: how far back the daemon may have stamped what came since.
  std::optional<std::int64_t> last_pass_ms;
  std::chrono::steady_clock::time_point last_pass_steady;
  // The daemon's event count proved wrong (a burst's place lost, or the log shorter than the
  // count): for the rest of the run, bursts are read by their ids from the newest down, not
  // placed by the count.
  bool count_failed = false;
};

}  // namespace corvane::chat
