#pragma once
// The daemon's chat records, read strictly by key: unknown members are ignored; a missing
// required member or a value of another type refuses the record (duplicates are refused by
// the strict parser before these readers run).

#include <optional>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"
#include "cv/base/json.hpp"

namespace corvane::chat {

// One private message, as the conversation endpoint lists it and the event feed carries it.
struct PrivateMessage {
  std::string timestamp;
  std::string username;
  std::string message;
  std::optional<std::string> direction;
  bool is_acknowledged = false;
};

// One line said in a room, as the event feed carries it.
struct RoomMessage {
  std::string timestamp;
  std::string username;
  std::string message;
  std::string room_name;  // empty when the daemon names none
  std::optional<bool> self;
};

// One entry of the event feed; `data` is its payload as JSON text.
struct EventRecord {
  std::string timestamp;
  std::string type;
  std::string data;
  std::string id;
};

cv::Result<PrivateMessage> read_private_message(const cv::json::Value& value);
cv::Result<RoomMessage> read_room_message(const cv::json::Value& value);
cv::Result<EventRecord> read_event_record(const cv::json::Value& value);

// The five members in their order: timestamp, username, message, direction, isAcknowledged.
void write_private_message_json(cv::json::Writer& w, const PrivateMessage& m);

}  // namespace corvane::chat
