#include "chat/event_poller.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chat/room_messages.hpp"
#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/chat_events.hpp"
#include "cv/slsk/client/bounds.hpp"
#include "cv/slsk/client/conversations.hpp"
#include "cv/slsk/client/daemon_time.hpp"
#include "cv/slsk/client/events.hpp"
#include "daemon/daemon_account.hpp"
#include "daemon/daemon_loop.hpp"
#include "daemon/seen_events.hpp"
#include "daemon/sidecar.hpp"
#include "state/app_state.hpp"

namespace corvane::chat {

namespace {

namespace db = cv::core::db;
using cv::slsk::EventRecord;

constexpr std::string_view kLogTarget = "corvane_lib::chat";
// What is remembered of events taken in reaches this far below the event a walk ended at:
// nothing below that can be reached again.
constexpr std::int64_t kEventWindowMs = 10 * 60 * 1000;
// A private message is remembered as long as the server may deliver it again.
constexpr std::int64_t kMessageWindowMs = 30LL * 24 * 60 * 60 * 1000;
// At most this many pages in one pass; more waits for the next pass, which reads on from
// where this one stopped.
constexpr int kMaxPages = 20;
// The pages a pass reads by ids alone, down to what was taken in, once the daemon's count
// proved wrong; a burst longer than that is taken in from its newest part.
constexpr int kMaxPagesByIds = 200;
// One-event reads in one pass while looking for where a burst began.
constexpr int kMaxProbes = 64;
// Events below the cursor read again with each page, to find it though the log grew.
constexpr std::uint32_t kOverlap = 50;
// How long before its write to the log the daemon may have stamped an event.
constexpr std::int64_t kStampSlackMs = 2000;

// What a pass knows of what was taken in before it. Whether an event was taken in is told by
// its id alone: the daemon's time stamps follow its clock, which may have been set back.
struct Known {
  // Nothing was ever taken in: the events stamped before the daemon started are its past.
  std::optional<std::int64_t> past_before_ms;
  // The clock was set back since an event taken in was stamped (it is stamped ahead of the
  // clock): new events are stamped among taken ones, and the log, ordered by time stamp,
  // lists them below taken ones. A walk then ends only at a taken event stamped before this,
  // the earliest stamp the daemon can have given anything new.
  std::optional<std::int64_t> walk_down_to_ms;
};

Known read_known(AppState& state, std::int64_t now_ms) {
  std::optional<std::int64_t> newest;
  bool read = false;
  {
    auto conn = state.library.lock();
    if (auto got = db::newest_chat_event_ms(*conn)) {
      newest = *got;
      read = true;
    } else {
      cv::log::warn(kLogTarget, "reading chat events failed: {}", got.error().chain());
    }
  }
  auto feed = state.chat_events.lock();
  Known known;
  // Nothing taken in yet: what the log held before this daemon started is from its past.
  if (read && !newest) known.past_before_ms = feed->daemon_started_ms;
  if (newest && *newest > now_ms) {
    if (feed->last_pass_ms) {
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - feed->last_pass_steady)
                             .count();
      known.walk_down_to_ms = std::min(*feed->last_pass_ms, now_ms - since) - kStampSlackMs;
    } else {
      // No pass of this run to go by: as far back as anything is remembered.
      known.walk_down_to_ms = now_ms - kEventWindowMs;
    }
  }
  return known;
}

std::int64_t event_time_ms(const AppState& state, const EventRecord& event) {
  return cv::slsk::parse_daemon_time_ms(event.timestamp).value_or(state.clock.unix_ms());
}

// Whether the event was taken in before: by the library's record of its id, or as part of
// the log's past before anything was taken in.
bool taken_before(AppState& state, const Known& known, const EventRecord& event) {
  if (known.past_before_ms) {
    if (auto at = cv::slsk::parse_daemon_time_ms(event.timestamp);
        at && *at < *known.past_before_ms)
      return true;
  }
  auto conn = state.library.lock();
  auto taken = db::chat_event_taken(*conn, db::taken_event(event.id));
  // Unreadable: better shown twice than lost.
  return taken && *taken;
}

void remember_only(AppState& state, const std::vector<db::TakenKey>& keys, std::int64_t at_ms) {
  auto conn = state.library.lock();
  for (const db::TakenKey& key : keys)
    if (auto kept = db::remember_chat_event(*conn, key, at_ms); !kept)
      cv::log::warn(kLogTarget, "remembering a chat event failed: {}", kept.error().chain());
}

// Remembers the keys; answers `within_bounds`, for the caller to pass on.
bool remembered(AppState& state, const std::vector<db::TakenKey>& keys, std::int64_t at_ms,
                bool within_bounds) {
  remember_only(state, keys, at_ms);
  return within_bounds;
}

bool take_private_message(const AppHandle& app, AppState& state, const cv::slsk::SlskClient& client,
                          const EventRecord& event, std::int64_t at_ms) {
  const db::TakenKey event_key = db::taken_event(event.id);
  auto pm = cv::slsk::read_private_message_event(event.data);
  // Malformed payloads are dropped without a word and not retried.
  if (!pm) return remembered(state, {event_key}, at_ms, true);
  // Names no server accepts are refused (and counted) whole, never acknowledged by us.
  if (!cv::slsk::user_name_fits(pm->username) || (pm->id && !cv::slsk::id_fits(*pm->id)))
    return remembered(state, {event_key}, at_ms, false);
  std::vector<db::TakenKey> keys{event_key};
  bool stored_before = false;
  if (pm->id) {
    keys.push_back(db::taken_message(pm->username, *pm->id));
    // The server delivers an unacknowledged message again at each login.
    auto conn = state.library.lock();
    auto taken = db::chat_event_taken(*conn, keys.back());
    stored_before = taken && *taken;
  }
  if (stored_before) {
    remember_only(state, {event_key}, at_ms);
  } else {
    store_and_emit_chat_line(app, state,
                             {0, db::ChatKind::PrivateIn, std::nullopt, pm->username, pm->username,
                              std::move(pm->message), state.clock.unix_seconds()},
                             keys, at_ms);
  }
  if (auto acked = cv::slsk::slskd_acknowledge_private_message(client, pm->username, pm->id);
      !acked)
    cv::log::warn(kLogTarget, "acknowledging a private message failed: {}",
                  acked.error().display());
  return true;
}

bool take_room_message(const AppHandle& app, AppState& state, const EventRecord& event,
                       std::int64_t at_ms) {
  const db::TakenKey key = db::taken_event(event.id);
  auto said = cv::slsk::read_room_message_event(event.data);
  if (!said) return remembered(state, {key}, at_ms, true);
  if (!cv::slsk::user_name_fits(said->username) || !cv::slsk::room_name_fits(said->room_name))
    return remembered(state, {key}, at_ms, false);
  // The room-line listeners (the parties) hear it first, our own echoes included: their
  // rules, not the chat's, decide what a line from ourselves means.
  state.listeners.room_line.announce(app, RoomLine{said->room_name, said->username, said->message});
  // Our own line was stored and shown when it was sent; the daemon echoes it under the name it
  // is logged in with, which is not the settings' until it has reconnected after a change.
  if (daemon::own_line(state, said->username, at_ms)) return remembered(state, {key}, at_ms, true);
  store_and_emit_chat_line(
      app, state,
      {0, db::ChatKind::Room, std::move(said->room_name), std::nullopt, std::move(said->username),
       std::move(said->message), state.clock.unix_seconds()},
      {key}, at_ms);
  return true;
}

// Whether the event was within the bounds of what the daemon may hand on.
bool dispatch_event(const AppHandle& app, AppState& state, const cv::slsk::SlskClient& client,
                    const EventRecord& event) {
  const std::int64_t at_ms = event_time_ms(state, event);
  if (event.refused) return remembered(state, {db::taken_event(event.id)}, at_ms, false);
  if (event.type == cv::slsk::kPrivateMessageEvent)
    return take_private_message(app, state, client, event, at_ms);
  if (event.type == cv::slsk::kRoomMessageEvent) return take_room_message(app, state, event, at_ms);
  remember_only(state, {db::taken_event(event.id)}, at_ms);
  return true;
}

std::chrono::milliseconds poll_period(AppState& state) {
  return state.chat_events.lock()->poll_period;
}

// Events remembered by this run or the library, or of the log's past, were taken in.
bool is_old(AppState& state, const Known& known, const EventRecord& event) {
  if (state.chat_events.lock()->seen.contains(event.id)) return true;
  return taken_before(state, known, event);
}

// Whether a walk down the log ends at the event: one taken in, below which nothing new can
// be listed.
bool ends_walk(AppState& state, const Known& known, const EventRecord& event) {
  if (known.walk_down_to_ms && event_time_ms(state, event) >= *known.walk_down_to_ms) return false;
  return is_old(state, known, event);
}

// Handles a run of the feed's events, given newest first, oldest first; those already taken
// in are passed over, so nothing is stored twice.
void handle_fresh(const AppHandle& app, AppState& state, const cv::slsk::SlskClient& client,
                  const Known& known, std::span<EventRecord> events) {
  std::vector<std::string_view> ids;
  ids.reserve(events.size());
  for (const EventRecord& e : events) ids.push_back(e.id);
  const std::vector<bool> unseen = state.chat_events.lock()->seen.admit_page(ids);
  std::size_t refused = 0;
  for (std::size_t i = events.size(); i-- > 0;) {
    if (!unseen[i] || taken_before(state, known, events[i])) continue;
    if (!dispatch_event(app, state, client, events[i])) ++refused;
  }
  if (refused > 0)
    cv::log::warn(kLogTarget, "refused {} chat events with names over the Soulseek limits",
                  refused);
}

// The event at `index` counted from the log's oldest, read alone; `total` follows the reply.
cv::slsk::SlskResult<std::optional<EventRecord>> event_at(const cv::slsk::SlskClient& client,
                                                          std::uint64_t index,
                                                          std::uint64_t& total) {
  if (index >= total) return std::nullopt;
  auto page = cv::slsk::slskd_list_events(client, total - 1 - index, 1);
  if (!page) return std::unexpected(std::move(page.error()));
  if (page->total) total = *page->total;
  if (page->events.empty()) return std::nullopt;
  return std::move(page->events.front());
}

// Where a burst began, below the oldest event read of it (`fresh`, by its index from the
// oldest): the cursor under the burst's first event, found by the daemon's count. Galloping down,
// then halving, so a long log costs a few one-event reads near its top. The log holds the old below
// the new, as the daemon writes it in order and it is taken in oldest first. None when the log
// proves shorter than the count.
cv::slsk::SlskResult<std::optional<FeedCursor>> find_burst_start(AppState& state,
                                                                 const Known& known,
                                                                 const cv::slsk::SlskClient& client,
                                                                 std::int64_t fresh,
                                                                 std::uint64_t total) {
  std::int64_t old = -1;  // below the log's first event
  std::optional<std::string> old_id;
  int probes = 0;
  bool gone = false;
  auto probe = [&](std::int64_t at) -> cv::slsk::SlskResult<void> {
    ++probes;
    auto read = event_at(client, static_cast<std::uint64_t>(at), total);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) {
      gone = true;  // the log shrank: read from its first event, the library filters
    } else if (ends_walk(state, known, **read)) {
      old = at;
      old_id = (*read)->id;
    } else {
      fresh = at;
    }
    return {};
  };
  for (std::int64_t step = kMaxPages * kEventPage; !gone && old < 0 && fresh - step >= 0; step *= 2)
    if (auto done = probe(fresh - step); !done) return std::unexpected(std::move(done.error()));
  while (!gone && fresh - old > 1 && probes < kMaxProbes)
    if (auto done = probe(old + (fresh - old) / 2); !done)
      return std::unexpected(std::move(done.error()));
  // The log is shorter than its count says: the count cannot place anything.
  if (gone) return std::optional<FeedCursor>();
  // A search cut short still gives a cursor below the burst: reading from it filters the old.
  return std::optional(
      FeedCursor{static_cast<std::uint64_t>(old + 1), old < 0 ? std::nullopt : old_id, total});
}

// Reads on upwards from the cursor, a page at a time, handling each oldest first. Each page
// also holds some events below the cursor, so the cursor's event is found on it even when the
// log grew between the count and the read; where it is not, the reading starts again from
// the newest page (the library still knows what was taken in), and false is answered: the
// count did not hold.
cv::slsk::SlskResult<bool> read_on(const AppHandle& app, AppState& state,
                                   const cv::slsk::SlskClient& client, const Known& known,
                                   FeedCursor cursor) {
  auto keep = [&](std::optional<FeedCursor> at) { state.chat_events.lock()->backlog = at; };
  bool retried = false;
  for (int page_no = 0; page_no < kMaxPages; ++page_no) {
    const std::uint64_t top = cursor.below + kEventPage;
    const std::uint64_t offset = cursor.total > top ? cursor.total - top : 0;
    const std::uint32_t limit = kEventPage + kOverlap;
    auto page = cv::slsk::slskd_list_events(client, offset, limit);
    if (!page) return std::unexpected(std::move(page.error()));
    if (!page->total) {
      cv::log::warn(kLogTarget, "the daemon's event feed gives no count; reading it from the top");
      keep(std::nullopt);
      return false;
    }
    std::vector<EventRecord>& events = page->events;
    if (events.size() > limit) events.resize(limit);
    std::optional<std::size_t> newer;
    if (cursor.last_id) {
      auto at = std::ranges::find(events, *cursor.last_id, &EventRecord::id);
      if (at != events.end()) newer = static_cast<std::size_t>(at - events.begin());
    } else if (events.size() < limit) {
      newer = events.size();  // the page reaches the log's first event
    } else if (offset + events.size() >= *page->total) {
      // The count says the page reaches the log's first event: one more read says whether
      // anything lies below it.
      auto below = cv::slsk::slskd_list_events(client, offset + events.size(), 1);
      if (!below) return std::unexpected(std::move(below.error()));
      if (!below->events.empty()) {
        cv::log::warn(kLogTarget, "the daemon's event count is less than its log holds");
        keep(std::nullopt);
        return false;
      }
      newer = events.size();
    }
    cursor.total = *page->total;
    if (!newer || (*newer == 0 && offset > 0)) {
      if (!std::exchange(retried, true)) continue;
      cv::log::warn(kLogTarget,
                    "lost the place in the daemon's event feed; reading it from the top");
      keep(std::nullopt);
      return false;
    }
    retried = false;
    handle_fresh(app, state, client, known, std::span(events).first(*newer));
    cursor.below += *newer;
    if (*newer > 0) cursor.last_id = events.front().id;
    if (offset == 0) {
      keep(std::nullopt);  // up to the newest: the next pass starts from the top again
      return true;
    }
    keep(cursor);
  }
  return true;
}

// A walk down the feed from its newest event, page after page, to the first event that ends
// it (or the log's end); the pages are counted from the newest, so no count is needed. New
// events that arrive meanwhile only shift later pages onto ones already read.
struct Walk {
  std::vector<EventRecord> fresh;  // newest first
  std::uint64_t read = 0;          // events listed on its pages
  bool reached_end = false;
  std::optional<std::uint64_t> total;       // the count with the first page
  std::optional<std::int64_t> ended_at_ms;  // the stamp of the event it ended at
};
cv::slsk::SlskResult<Walk> walk_down(AppState& state, const Known& known,
                                     const cv::slsk::SlskClient& client, int max_pages) {
  Walk walk;
  std::unordered_set<std::string> listed;
  for (int page_no = 0; page_no < max_pages && !walk.reached_end; ++page_no) {
    auto page = cv::slsk::slskd_list_events(
        client, static_cast<std::uint64_t>(page_no) * kEventPage, kEventPage);
    // Nothing is handled from a walk cut short: its older part would be lost.
    if (!page) return std::unexpected(std::move(page.error()));
    if (page_no == 0) walk.total = page->total;
    // A daemon that answers more than it was asked for gets its newest page only.
    if (page->events.size() > kEventPage) page->events.resize(kEventPage);
    const bool last_page = page->events.size() < kEventPage;
    walk.read += page->events.size();
    for (EventRecord& e : page->events) {
      if (listed.contains(e.id)) continue;  // read on an earlier page of this pass
      if (is_old(state, known, e)) {
        // Taken in, and maybe stamped ahead of the clock: passed over unless it ends the walk.
        if (!walk.ended_at_ms && ends_walk(state, known, e))
          walk.ended_at_ms = event_time_ms(state, e);
        continue;
      }
      listed.insert(e.id);
      walk.fresh.push_back(std::move(e));
    }
    walk.reached_end = last_page || walk.ended_at_ms;
  }
  return walk;
}

}  // namespace

void start_event_poller(const AppHandle& app, std::uint64_t start_generation) {
  auto state = app_state(app);
  if (!state) return;
  daemon::run_daemon_loop(
      app, start_generation, poll_period(*state),
      [](const AppHandle& loop_app, AppState& loop_state, const cv::slsk::SlskClient& client) {
        if (auto polled = poll_chat_events(loop_app, loop_state, client); !polled)
          cv::log::warn(kLogTarget, "chat event poll failed: {}", polled.error().display());
        return std::optional{poll_period(loop_state)};
      });
}

cv::slsk::SlskResult<void> poll_chat_events(const AppHandle& app, AppState& state,
                                            const cv::slsk::SlskClient& client) {
  // One pass at a time, so two pollers overlapping across a restart never both take an event.
  std::lock_guard one_pass(state.chat_event_pass);
  const std::int64_t now_ms = state.clock.unix_ms();
  const auto now_steady = std::chrono::steady_clock::now();
  const Known known = read_known(state, now_ms);
  std::optional<FeedCursor> backlog;
  bool by_ids = false;
  {
    auto feed = state.chat_events.lock();
    backlog = feed->backlog;
    by_ids = feed->count_failed;
  }
  auto count_failed = [&] {
    state.chat_events.lock()->count_failed = true;
    by_ids = true;
  };
  // The count says `than` ("more" or "less") than the log holds: the walk again, by ids.
  bool walked = !backlog;
  auto walk_by_ids = [&](std::string_view than) {
    cv::log::warn(kLogTarget,
                  "the daemon's event count is {} than its log holds; reading the burst by its ids",
                  than);
    count_failed();
    walked = true;
  };

  std::optional<std::int64_t> ended_at_ms;
  if (backlog) {
    auto read = read_on(app, state, client, known, *backlog);
    if (!read) return std::unexpected(std::move(read.error()));
    // The place was lost: what came is found by its ids this pass, from the newest down.
    if (!*read) {
      count_failed();
      walked = true;
    }
  }
  while (walked) {
    walked = false;
    auto walk = walk_down(state, known, client, by_ids ? kMaxPagesByIds : kMaxPages);
    if (!walk) return std::unexpected(std::move(walk.error()));
    ended_at_ms = walk->ended_at_ms;
    if (walk->reached_end || !walk->total || by_ids) {
      if (!walk->reached_end && walk->total)
        cv::log::warn(kLogTarget,
                      "a burst of over {} chat events with the daemon's count off; taking in "
                      "its newest {}",
                      kMaxPagesByIds * kEventPage, walk->fresh.size());
      handle_fresh(app, state, client, known, walk->fresh);
      break;
    }
    if (walk->read > *walk->total) {
      walk_by_ids("less");
      continue;
    }
    // A burst longer than a pass: found where it began, then read from there, oldest first,
    // over the next passes.
    const auto oldest_read = static_cast<std::int64_t>(*walk->total) - kMaxPages * kEventPage;
    auto start = find_burst_start(state, known, client, oldest_read, *walk->total);
    if (!start) return std::unexpected(std::move(start.error()));
    if (!*start) {
      walk_by_ids("more");
      continue;
    }
    cv::log::info(kLogTarget, "a burst of over {} chat events; taking it in over several passes",
                  kMaxPages * kEventPage);
    state.chat_events.lock()->backlog = **start;
  }

  {
    auto feed = state.chat_events.lock();
    feed->last_pass_ms = now_ms;
    feed->last_pass_steady = now_steady;
  }
  // What lies below the event the walk ended at is never reached again; events stamped ahead
  // of the clock stay remembered.
  if (ended_at_ms) {
    std::int64_t floor = *ended_at_ms;
    if (known.walk_down_to_ms) floor = std::min(floor, *known.walk_down_to_ms);
    auto conn = state.library.lock();
    (void)db::forget_chat_events(*conn, floor - kEventWindowMs, now_ms - kMessageWindowMs);
  }
  return {};
}

}  // namespace corvane::chat
