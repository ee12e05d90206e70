#pragma once
// Chat rooms on the daemon: the directory, the joined rooms, joining, leaving, a room's users
// and its lines.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cv/slsk/client/slsk_client.hpp"

namespace cv::slsk {

// One entry of the room directory.
struct RoomInfo {
  std::string name;
  std::uint32_t user_count = 0;
  bool is_private = false;
  bool is_owned = false;
  bool is_moderated = false;
  bool operator==(const RoomInfo&) const = default;
};

// GET /api/v0/rooms/available, read strictly: a member given twice, a missing name or a
// value of another type refuses the whole list ("malformed rooms list: {}").
SlskResult<std::vector<RoomInfo>> slskd_rooms_available(const SlskClient& client);

// GET /api/v0/rooms/joined: the daemon's array as it came ("malformed joined rooms: {}" when
// it is no array).
SlskResult<nlohmann::json> slskd_rooms_joined(const SlskClient& client);

// POST /api/v0/rooms/joined with the name as a JSON string. Any 2xx is a join: the daemon
// answers a first join 201 with the room, and one already made 200 with no body.
SlskResult<void> slskd_join_room(const SlskClient& client, std::string_view room);

// DELETE /api/v0/rooms/joined/{room}.
SlskResult<void> slskd_leave_room(const SlskClient& client, std::string_view room);

// GET /api/v0/rooms/joined/{room}/users, whatever its shape.
SlskResult<nlohmann::json> slskd_room_users(const SlskClient& client, std::string_view room);

// POST /api/v0/rooms/joined/{room}/messages with the line as a JSON string.
SlskResult<void> slskd_send_room_message(const SlskClient& client, std::string_view room,
                                         std::string_view line);

}  // namespace cv::slsk
