#pragma once
// The daemon's documents that commands pass on as they came (wire::Received), each listed
// once as the daemon sends it, for the page's types; the application reads none of them.

#include <cstdint>
#include <string>

#include "cv/core/records/record.hpp"

// clang-format off
// An entry of GET /conversations.
#define CV_CONVERSATION_FIELDS(X)                                                      \
  /* member                  type           key */                                     \
  X(username,                 std::string,   "username")                               \
  X(is_active,                bool,          "isActive")                               \
  X(unacknowledged_count,     std::uint32_t, "unAcknowledgedMessageCount")             \
  X(has_unacknowledged,       bool,          "hasUnAcknowledgedMessages")

// A user of a joined room; `self` only when it is this app's user.
#define CV_ROOM_USER_FIELDS(X)                                                         \
  X(username,      std::string,                               "username")             \
  X(status,        std::string,                               "status")               \
  X(average_speed, double,                                    "averageSpeed")         \
  X(country_code,  std::optional<std::string>,                "countryCode")          \
  X(self,          cv::core::records::Omittable<bool>,        "self")
// clang-format on

namespace corvane::wire {

struct Conversation {
  CV_CONVERSATION_FIELDS(CV_RECORD_MEMBER)
};
struct RoomUser {
  CV_ROOM_USER_FIELDS(CV_RECORD_MEMBER)
};

}  // namespace corvane::wire
