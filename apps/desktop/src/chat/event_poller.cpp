#include "chat/event_poller.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chat/room_messages.hpp"
#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/chat_events.hpp"
#include "cv/slsk/client/conversations.hpp"
#include "cv/slsk/client/daemon_time.hpp"
#include "cv/slsk/client/events.hpp"
#include "daemon/daemon_loop.hpp"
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
// At most this many pages in one pass; more waits for the next pass.
constexpr int kMaxPages = 20;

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

// The name the daemon is logged in with: the one it was started with, else the settings'.
std::optional<std::string> own_name(AppState& state) {
  if (auto sidecar = state.sidecar.lock(); sidecar->has_value())
    return (*sidecar)->config.soulseek.username;
  return state.config.lock()->soulseek.username;
}

void take_private_message(const AppHandle& app, AppState& state, const cv::slsk::SlskClient& client,
                          const EventRecord& event, std::int64_t at_ms) {
  const db::TakenKey event_key = db::taken_event(event.id);
  auto pm = cv::slsk::read_private_message_event(event.data);
  // Malformed payloads are dropped without a word and not retried.
  if (!pm) return remember_only(state, {event_key}, at_ms);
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
}

void take_room_message(const AppHandle& app, AppState& state, const EventRecord& event,
                       const std::optional<std::string>& own, std::int64_t at_ms) {
  const db::TakenKey key = db::taken_event(event.id);
  auto said = cv::slsk::read_room_message_event(event.data);
  if (!said) return remember_only(state, {key}, at_ms);
  // The room-line listeners (the parties) hear it first, our own echoes included: their
  // rules, not the chat's, decide what a line from ourselves means.
  state.listeners.room_line.announce(app, RoomLine{said->room_name, said->username, said->message});
  // Our own line was stored and shown when it was sent; the daemon echoes it under our name.
  if (own && !own->empty() && *own == said->username) return remember_only(state, {key}, at_ms);
  store_and_emit_chat_line(
      app, state,
      {0, "room", std::move(said->room_name), std::nullopt, std::move(said->username),
       std::move(said->message), state.clock.unix_seconds()},
      {key}, at_ms);
}

void dispatch_event(const AppHandle& app, AppState& state, const cv::slsk::SlskClient& client,
                    const std::optional<std::string>& own, const EventRecord& event) {
  const std::int64_t at_ms = event_time_ms(state, event);
  if (event.type == cv::slsk::kPrivateMessageEvent)
    return take_private_message(app, state, client, event, at_ms);
  if (event.type == cv::slsk::kRoomMessageEvent)
    return take_room_message(app, state, event, own, at_ms);
  remember_only(state, {db::taken_event(event.id)}, at_ms);
}

std::chrono::milliseconds poll_period(AppState& state) {
  return state.chat_events.lock()->poll_period;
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

  // Newest first, page after page, until the feed reaches what was taken in before. New
  // events that arrive meanwhile only shift later pages onto ones already read.
  std::vector<EventRecord> fresh;
  std::unordered_set<std::string> listed;
  for (int page_no = 0; page_no < kMaxPages; ++page_no) {
    auto page = cv::slsk::slskd_list_events(
        client, static_cast<std::uint64_t>(page_no) * kEventPage, kEventPage);
    if (!page) {
      if (page_no == 0) return std::unexpected(std::move(page.error()));
      break;
    }
    // A daemon that answers more than it was asked for gets its newest page only.
    if (page->events.size() > kEventPage) page->events.resize(kEventPage);
    std::vector<std::string_view> ids;
    ids.reserve(page->events.size());
    for (const EventRecord& e : page->events) ids.push_back(e.id);
    const std::vector<bool> unseen = state.chat_events.lock()->seen.admit_page(ids);
    bool reached_taken = false;
    for (std::size_t i = 0; i < page->events.size(); ++i) {
      EventRecord& e = page->events[i];
      if (listed.contains(e.id)) continue;  // read on an earlier page of this pass
      if (!unseen[i] || taken_before(state, known, e)) {
        reached_taken = true;
        continue;
      }
      listed.insert(e.id);
      fresh.push_back(std::move(e));
    }
    if (reached_taken || page->events.size() < kEventPage) break;
  }

  // Handled oldest first.
  const std::optional<std::string> own = own_name(state);
  for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
    dispatch_event(app, state, client, own, *it);

  if (known.floor_ms) {
    auto conn = state.library.lock();
    (void)db::forget_chat_events(*conn, *known.floor_ms, state.clock.unix_ms() - kMessageWindowMs);
  }
  return {};
}

}  // namespace corvane::chat
