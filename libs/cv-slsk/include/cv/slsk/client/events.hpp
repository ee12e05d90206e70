#pragma once
// The daemon's event feed: its log of what happened, newest first, kept across its restarts.
// Room and private lines arrive through it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/slsk/client/conversations.hpp"
#include "cv/slsk/client/slsk_client.hpp"

namespace cv::slsk {

inline constexpr std::string_view kPrivateMessageEvent = "PrivateMessageReceived";
inline constexpr std::string_view kRoomMessageEvent = "RoomMessageReceived";

// One entry of the feed; `data` is its payload as JSON text.
struct EventRecord {
  std::string timestamp;
  std::string type;
  std::string data;
  std::string id;
  // An id or a type over their lengths: only a stand-in id is kept, and the record is skipped.
  bool refused = false;
};

struct EventPage {
  std::vector<EventRecord> events;     // newest first
  std::optional<std::uint64_t> total;  // the X-Total-Count header
};

// GET /api/v0/events?offset={}&limit={}. Every record needs the four members as texts; a
// page that does not read fails whole ("malformed events: {}").
SlskResult<EventPage> slskd_list_events(const SlskClient& client, std::uint64_t offset,
                                        std::uint32_t limit);

// One line said in a room.
struct RoomMessage {
  std::string timestamp;
  std::string username;  // the sender; the user's own lines come back under their name
  std::string message;
  std::string room_name;  // empty when the daemon names none
};

// An event's payload: `{"version", "message": {...}}`, the line one level down.
cv::Result<RoomMessage> read_room_message_event(std::string_view data);
cv::Result<PrivateMessage> read_private_message_event(std::string_view data);

}  // namespace cv::slsk
