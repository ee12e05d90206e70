#include "chat/event_poller.hpp"

#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "chat/chat_records.hpp"
#include "chat/room_messages.hpp"
#include "cv/base/json.hpp"
#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "party/party_lines.hpp"

namespace corvane::chat {

namespace {

using cv::slsk::SlskError;

constexpr std::string_view kLogTarget = "corvane_lib::chat";
constexpr std::string_view kPrivateMessage = "PrivateMessageReceived";
constexpr std::string_view kRoomMessage = "RoomMessageReceived";

// The payload of a message event: exactly one JSON value, read strictly.
template <class Read>
auto read_payload(std::string_view data, Read&& read) -> decltype(read(cv::json::Value())) {
  auto value = cv::json::parse_strict(data);
  if (!value) return cv::fail(std::move(value.error()));
  return read(*value);
}

// Malformed payloads are dropped without a word: the id stays seen, so they are not retried.
void dispatch_event(const AppHandle& app, AppState& state, const EventRecord& event) {
  const std::int64_t ts = chat_now();
  if (event.type == kPrivateMessage) {
    auto pm = read_payload(event.data, read_private_message);
    if (!pm) return;
    store_and_emit_chat_line(
        app, state,
        {0, "private_in", std::nullopt, pm->username, pm->username, std::move(pm->message), ts});
    return;
  }
  if (event.type != kRoomMessage) return;
  auto said = read_payload(event.data, read_room_message);
  if (!said) return;
  // Party lines go to the party handler first, our own echoes included: the party rules, not
  // the chat, decide what a line from ourselves means.
  if (said->message.starts_with(party::kPartyPrefix))
    party::handle_party_message(app, said->room_name, said->username, said->message);
  // Our own line was stored and shown when it was sent.
  if (said->self.value_or(false)) return;
  store_and_emit_chat_line(app, state,
                           {0, "room", std::move(said->room_name), std::nullopt,
                            std::move(said->username), std::move(said->message), ts});
}

cv::Result<std::vector<EventRecord>> read_page(std::string_view body) {
  auto value = cv::json::parse_strict(body);
  if (!value) return cv::fail(std::move(value.error()));
  if (!value->is_array())
    return cv::fail(
        fmt::format("invalid type: {}, expected a sequence", cv::json::describe(*value)));
  std::vector<EventRecord> page;
  page.reserve(value->size());
  for (const cv::json::Value& entry : *value) {
    auto record = read_event_record(entry);
    if (!record) return cv::fail(std::move(record.error()));
    page.push_back(std::move(*record));
  }
  return page;
}

struct Poller {
  AppHandle app;
  std::uint64_t start_generation = 0;
};

void schedule_pass(std::shared_ptr<Poller> poller);

void pass(const std::shared_ptr<Poller>& poller) {
  auto state = app_state(poller->app);
  if (!state) return;
  cv::slsk::SlskClient client;
  {
    auto sidecar = state->sidecar.lock();
    // Another start's daemon, or none: that start has a poller of its own, or none is needed.
    if (!sidecar->has_value() || (*sidecar)->start_generation != poller->start_generation) return;
    client = cv::slsk::clone_slsk_client((*sidecar)->client);
  }
  if (auto polled = poll_chat_events(poller->app, *state, client); !polled)
    cv::log::warn(kLogTarget, "chat event poll failed: {}", polled.error().display());
  schedule_pass(poller);
}

void schedule_pass(std::shared_ptr<Poller> poller) {
  auto state = app_state(poller->app);
  if (!state) return;
  const auto period = state->chat_events.lock()->poll_period;
  cv::Runtime& runtime = poller->app.runtime();
  runtime.after(period, [poller = std::move(poller)] { pass(poller); });
}

}  // namespace

void start_event_poller(const AppHandle& app, std::uint64_t start_generation) {
  schedule_pass(std::make_shared<Poller>(Poller{clone_app_handle(app), start_generation}));
}

cv::slsk::SlskResult<void> poll_chat_events(const AppHandle& app, AppState& state,
                                            const cv::slsk::SlskClient& client) {
  auto body = cv::slsk::slskd_get_json_text(client, kEventsPath);
  if (!body) return std::unexpected(std::move(body.error()));
  auto page = read_page(*body);
  if (!page)
    return std::unexpected(
        SlskError::api(fmt::format("malformed events: {}", page.error().outermost())));

  // Newest first on the wire; handled oldest first.
  std::vector<std::string_view> ids;
  ids.reserve(page->size());
  for (auto it = page->rbegin(); it != page->rend(); ++it) ids.push_back(it->id);
  // One hold for the whole page, so two pollers overlapping across a restart never both
  // take the same event.
  const std::vector<bool> fresh = state.chat_events.lock()->seen.admit_page(ids);
  std::size_t i = 0;
  for (auto it = page->rbegin(); it != page->rend(); ++it, ++i)
    if (fresh[i]) dispatch_event(app, state, *it);
  return {};
}

}  // namespace corvane::chat
