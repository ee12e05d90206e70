#include "chat/chat_records.hpp"

#include <fmt/format.h>

#include <utility>

namespace corvane::chat {

namespace {

using cv::json::Value;

cv::Status require_object(const Value& value, std::string_view record) {
  if (value.is_object()) return {};
  return cv::fail(
      fmt::format("invalid type: {}, expected struct {}", cv::json::describe(value), record));
}

const Value* member(const Value& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

cv::Status mismatch(const char* key, const Value& v, std::string_view expected) {
  return cv::fail(
      fmt::format("`{}`: invalid type: {}, expected {}", key, cv::json::describe(v), expected));
}

cv::Status read_text(const Value& object, const char* key, std::string& out) {
  const Value* v = member(object, key);
  if (v == nullptr) return cv::fail(fmt::format("missing field `{}`", key));
  if (!v->is_string()) return mismatch(key, *v, "a string");
  out = v->get<std::string>();
  return {};
}

// Absent and null both leave `out` empty.
cv::Status read_opt_text(const Value& object, const char* key, std::optional<std::string>& out) {
  const Value* v = member(object, key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return mismatch(key, *v, "a string");
  out = v->get<std::string>();
  return {};
}

cv::Status read_opt_bool(const Value& object, const char* key, std::optional<bool>& out) {
  const Value* v = member(object, key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_boolean()) return mismatch(key, *v, "a boolean");
  out = v->get<bool>();
  return {};
}

}  // namespace

cv::Result<PrivateMessage> read_private_message(const Value& value) {
  if (auto ok = require_object(value, "PrivateMessage"); !ok) return cv::fail(ok.error());
  PrivateMessage m;
  if (auto st = read_text(value, "timestamp", m.timestamp); !st) return cv::fail(st.error());
  if (auto st = read_text(value, "username", m.username); !st) return cv::fail(st.error());
  if (auto st = read_text(value, "message", m.message); !st) return cv::fail(st.error());
  if (auto st = read_opt_text(value, "direction", m.direction); !st) return cv::fail(st.error());
  // Present, it must be a boolean; null is no boolean here.
  if (const Value* ack = member(value, "isAcknowledged")) {
    if (!ack->is_boolean()) return cv::fail(mismatch("isAcknowledged", *ack, "a boolean").error());
    m.is_acknowledged = ack->get<bool>();
  }
  return m;
}

cv::Result<RoomMessage> read_room_message(const Value& value) {
  if (auto ok = require_object(value, "RoomMessage"); !ok) return cv::fail(ok.error());
  RoomMessage m;
  if (auto st = read_text(value, "timestamp", m.timestamp); !st) return cv::fail(st.error());
  if (auto st = read_text(value, "username", m.username); !st) return cv::fail(st.error());
  if (auto st = read_text(value, "message", m.message); !st) return cv::fail(st.error());
  if (const Value* room = member(value, "roomName")) {
    if (!room->is_string()) return cv::fail(mismatch("roomName", *room, "a string").error());
    m.room_name = room->get<std::string>();
  }
  if (auto st = read_opt_bool(value, "self", m.self); !st) return cv::fail(st.error());
  return m;
}

cv::Result<EventRecord> read_event_record(const Value& value) {
  if (auto ok = require_object(value, "EventRecord"); !ok) return cv::fail(ok.error());
  EventRecord e;
  for (auto [key, field] : {std::pair{"timestamp", &e.timestamp}, std::pair{"type", &e.type},
                            std::pair{"data", &e.data}, std::pair{"id", &e.id}})
    if (auto st = read_text(value, key, *field); !st) return cv::fail(st.error());
  return e;
}

void write_private_message_json(cv::json::Writer& w, const PrivateMessage& m) {
  w.begin_object()
      .field("timestamp", m.timestamp)
      .field("username", m.username)
      .field("message", m.message)
      .field("direction", m.direction)
      .field("isAcknowledged", m.is_acknowledged)
      .end_object();
}

}  // namespace corvane::chat
