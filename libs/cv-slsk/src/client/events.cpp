/*
 * Fetches one page of the daemon's event list and turns it into typed records, and reads chat
 * lines out of an event's payload. Listing and decoding are separate steps: slskd_list_events
 * leaves each record's data as text, which read_room_message_event or read_private_message_event
 * can parse later. Both of those go through line_of to unwrap the payload. Nothing is kept between
 * calls.
 */
#include "cv/slsk/client/events.hpp"

#include <fmt/format.h>

#include <charconv>
#include <functional>

#include "client/record_fields.hpp"
#include "cv/base/json.hpp"
#include "cv/slsk/client/bounds.hpp"

namespace cv::slsk {

namespace {

using cv::json::Value;
using namespace detail;

// All four members must be present and be strings. The reads all run before the loop looks at
// their results, so with several bad members the first in list order is the one reported.
cv::Result<EventRecord> read_event_record(const Value& value) {
  if (auto ok = require_object(value, "EventRecord"); !ok) return cv::fail(ok.error());
  EventRecord e;
  for (auto st : {read_text(value, "timestamp", e.timestamp), read_text(value, "type", e.type),
                  read_text(value, "data", e.data), read_text(value, "id", e.id)})
    if (!st) return cv::fail(st.error());
  // Kept in its place on the page, so offsets still count it, but as a short stand-in: the
  // same record gets the same id again on every read.
  if (!id_fits(e.id) || !id_fits(e.type)) {
    // The right side is built before the assignment, so the hash still sees the original id even
    // though e is being replaced.
    e = {{}, {}, {}, fmt::format("~{:016x}", std::hash<std::string>{}(e.id)), true};
  }
  return e;
}

// Yields one record per array entry, in order, or fails as a whole on the first entry that does
// not read.
cv::Result<std::vector<EventRecord>> read_page(std::string_view body) {
  auto value = cv::json::parse_strict(body);
  if (!value) return cv::fail(std::move(value.error()));
  if (!value->is_array())
    return cv::fail(
        fmt::format("invalid type: {}, expected a sequence", cv::json::describe(*value)));
  std::vector<EventRecord> page;
  page.reserve(value->size());
  for (const Value& entry : *value) {
    auto record = read_event_record(entry);
    if (!record) return cv::fail(std::move(record.error()));
    page.push_back(std::move(*record));
  }
  return page;
}

// The line inside an event's payload: exactly one JSON object holding `message`, an object.
cv::Result<Value> line_of(std::string_view data) {
  auto payload = cv::json::parse_strict(data);
  if (!payload) return cv::fail(std::move(payload.error()));
  if (auto ok = require_object(*payload, "Event"); !ok) return cv::fail(ok.error());
  const Value* line = member(*payload, "message");
  if (line == nullptr) return cv::fail("missing field `message`");
  // Returned as a copy, because line points into payload, which is destroyed on return. Whether it
  // is an object is left to the caller's reader.
  return *line;
}

// The whole header must be a decimal number that fits 64 bits: "120" gives 120, while "120 ", "-1"
// and an empty text give none.
std::optional<std::uint64_t> total_count(const cv::http::Response& reply) {
  const std::string text = reply.header("X-Total-Count");
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

}  // namespace

SlskResult<EventPage> slskd_list_events(const SlskClient& client, std::uint64_t offset,
                                        std::uint32_t limit) {
  const std::string path = fmt::format("/api/v0/events?offset={}&limit={}", offset, limit);
  auto reply = slskd_json_request(client, "GET", path, nullptr, {kRequestTimeout, 16ull << 20});
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Not JSON at all is the client's own failure; a key given twice is a malformed page.
  if (auto lax = cv::json::parse_strict(reply->body, {.refuse_duplicate_keys = false}); !lax)
    return std::unexpected(SlskError::api(
        fmt::format("invalid JSON response from {}: {}", path, lax.error().outermost())));
  auto page = read_page(reply->body);
  if (!page)
    return std::unexpected(
        SlskError::api(fmt::format("malformed events: {}", page.error().outermost())));
  // A missing or unreadable count does not fail the page; the total is just left empty.
  return EventPage{std::move(*page), total_count(*reply)};
}

// Two members called message are involved: in {"message": {"message": "hi", ...}} line_of takes
// the outer object and the text comes from the inner one.
cv::Result<RoomMessage> read_room_message_event(std::string_view data) {
  auto line = line_of(data);
  if (!line) return cv::fail(std::move(line.error()));
  if (auto ok = require_object(*line, "RoomMessage"); !ok) return cv::fail(ok.error());
  RoomMessage m;
  std::optional<std::string> room;
  for (auto st :
       {read_text(*line, "timestamp", m.timestamp), read_text(*line, "username", m.username),
        read_text(*line, "message", m.message), read_opt_text(*line, "roomName", room)})
    if (!st) return cv::fail(st.error());
  // An absent or null roomName ends up as an empty name, not an error.
  m.room_name = room.value_or("");
  return m;
}

cv::Result<PrivateMessage> read_private_message_event(std::string_view data) {
  auto line = line_of(data);
  if (!line) return cv::fail(std::move(line.error()));
  return read_private_message(*line);
}

}  // namespace cv::slsk
