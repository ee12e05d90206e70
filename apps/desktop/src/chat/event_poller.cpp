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
// An event is remembered this long after the newest one taken in: the daemon writes its log
// in the order things happen, so nothing older than that can still be new to us.
constexpr std::int64_t kEventWindowMs = 10 * 60 * 1000;
// A private message is remembered as long as the server may deliver it again.
constexpr std::int64_t kMessageWindowMs = 30LL * 24 * 60 * 60 * 1000;
// At most this many pages in one pass; more waits for the next pass, which reads on from
// where this one stopped.
constexpr int kMaxPages = 20;
// One-event reads in one pass while looking for where a burst began.
constexpr int kMaxProbes = 64;
// Events below the cursor read again with each page, to find it though the log grew.
constexpr std::uint32_t kOverlap = 50;

// What a pass knows of what was taken in before it.
struct Known {
  std::optional<std::int64_t> floor_ms;  // events older than this are old
};

Known read_known(AppState& state) {
  std::optional<std::int64_t> newest;
  {
    auto conn = state.library.lock();
    if (auto read = db::newest_chat_event_ms(*conn))
      newest = *read;
    else
      cv::log::warn(kLogTarget, "reading chat events failed: {}", read.error().chain());
  }
  if (newest) return {*newest - kEventWindowMs};
  // Nothing taken in yet: what the log held before this daemon started is from its past.
  return {state.chat_events.lock()->daemon_started_ms};
}

std::int64_t event_time_ms(const AppState& state, const EventRecord& event) {
  return cv::slsk::parse_daemon_time_ms(event.timestamp).value_or(state.clock.unix_ms());
}

// Whether the event was taken in before: by its time, else by the library's record of it.
bool taken_before(AppState& state, const Known& known, const EventRecord& event) {
  if (auto at = cv::slsk::parse_daemon_time_ms(event.timestamp);
      at && known.floor_ms && *at < *known.floor_ms)
    return true;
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
                             {0, "private_in", std::nullopt, pm->username, pm->username,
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
      {0, "room", std::move(said->room_name), std::nullopt, std::move(said->username),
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

// Events older than the floor, or remembered by the library or this run, were taken in.
bool is_old(AppState& state, const Known& known, const EventRecord& event) {
  if (state.chat_events.lock()->seen.contains(event.id)) return true;
  return taken_before(state, known, event);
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
// oldest): the cursor under the burst's first event. Galloping down, then halving, so a long
// log costs a few one-event reads near its top. The log holds the old below the new, as the
// daemon writes it in order and it is taken in oldest first.
cv::slsk::SlskResult<FeedCursor> find_burst_start(AppState& state, const Known& known,
                                                  const cv::slsk::SlskClient& client,
                                                  std::int64_t fresh, std::uint64_t total) {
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
    } else if (is_old(state, known, **read)) {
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
  if (gone) return FeedCursor{0, std::nullopt, total};
  // A search cut short still gives a cursor below the burst: reading from it filters the old.
  return FeedCursor{static_cast<std::uint64_t>(old + 1), old < 0 ? std::nullopt : old_id, total};
}

// Reads on upwards from the cursor, a page at a time, handling each oldest first. Each page
// also holds some events below the cursor, so the cursor's event is found on it even when the
// log grew between the count and the read; where it is not, the reading starts again from
// the newest page at the next pass (the library still knows what was taken in).
cv::slsk::SlskResult<void> read_on(const AppHandle& app, AppState& state,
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
      return {};
    }
    std::vector<EventRecord>& events = page->events;
    if (events.size() > limit) events.resize(limit);
    std::optional<std::size_t> newer;
    if (cursor.last_id) {
      auto at = std::ranges::find(events, *cursor.last_id, &EventRecord::id);
      if (at != events.end()) newer = static_cast<std::size_t>(at - events.begin());
    } else if (events.size() < limit || offset + events.size() >= *page->total) {
      newer = events.size();  // the page reaches the log's first event
    }
    cursor.total = *page->total;
    if (!newer || (*newer == 0 && offset > 0)) {
      if (!std::exchange(retried, true)) continue;
      cv::log::warn(kLogTarget,
                    "lost the place in the daemon's event feed; reading it from the top");
      keep(std::nullopt);
      return {};
    }
    retried = false;
    handle_fresh(app, state, client, known, std::span(events).first(*newer));
    cursor.below += *newer;
    if (*newer > 0) cursor.last_id = events.front().id;
    if (offset == 0) {
      keep(std::nullopt);  // up to the newest: the next pass starts from the top again
      return {};
    }
    keep(cursor);
  }
  return {};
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
  const Known known = read_known(state);
  std::optional<FeedCursor> backlog = state.chat_events.lock()->backlog;

  if (backlog) {
    if (auto read = read_on(app, state, client, known, *backlog); !read) return read;
  } else {
    // Newest first, page after page, until the feed reaches what was taken in before. New
    // events that arrive meanwhile only shift later pages onto ones already read.
    std::vector<EventRecord> fresh;
    std::unordered_set<std::string> listed;
    bool reached_end = false;
    std::optional<std::uint64_t> total;
    for (int page_no = 0; page_no < kMaxPages && !reached_end; ++page_no) {
      auto page = cv::slsk::slskd_list_events(
          client, static_cast<std::uint64_t>(page_no) * kEventPage, kEventPage);
      // Nothing is handled from a walk cut short: its older part would be lost.
      if (!page) return std::unexpected(std::move(page.error()));
      if (page_no == 0) total = page->total;
      // A daemon that answers more than it was asked for gets its newest page only.
      if (page->events.size() > kEventPage) page->events.resize(kEventPage);
      reached_end = page->events.size() < kEventPage;
      for (EventRecord& e : page->events) {
        if (listed.contains(e.id)) continue;  // read on an earlier page of this pass
        if (is_old(state, known, e)) {
          reached_end = true;
          continue;
        }
        listed.insert(e.id);
        fresh.push_back(std::move(e));
      }
    }
    if (reached_end || !total) {
      handle_fresh(app, state, client, known, fresh);
    } else {
      // A burst longer than a pass: found where it began, then read from there, oldest first,
      // over the next passes.
      const auto oldest_read = static_cast<std::int64_t>(*total) - kMaxPages * kEventPage;
      auto start = find_burst_start(state, known, client, oldest_read, *total);
      if (!start) return std::unexpected(std::move(start.error()));
      cv::log::info(kLogTarget, "a burst of over {} chat events; taking it in over several passes",
                    kMaxPages * kEventPage);
      state.chat_events.lock()->backlog = *start;
    }
  }

  if (known.floor_ms) {
    auto conn = state.library.lock();
    (void)db::forget_chat_events(*conn, *known.floor_ms, state.clock.unix_ms() - kMessageWindowMs);
  }
  return {};
}

}  // namespace corvane::chat
