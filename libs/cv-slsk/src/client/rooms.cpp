/*
 * Talks to the daemon's room endpoints: lists available and joined rooms, joins and leaves, lists
 * a room's users and posts a line. The available rooms are decoded into RoomInfo values, while
 * joined rooms and users stay as JSON for the caller to read. Available rooms and users whose
 * names do not fit the bounds are dropped and counted, so one such entry does not cost the rest.
 * No state is held here between calls.
 */
#include "cv/slsk/client/rooms.hpp"

#include <fmt/format.h>

#include "client/record_fields.hpp"
#include "cv/base/json.hpp"

namespace cv::slsk {

namespace {

using cv::json::Value;

constexpr std::string_view kDirectoryPath = "/api/v0/rooms/available";
constexpr std::string_view kJoinedPath = "/api/v0/rooms/joined";

// The name is encoded because it becomes one path segment; a slash in it would otherwise split the
// path. Room "a b" with tail "/users" gives /api/v0/rooms/joined/a%20b/users.
std::string room_path(std::string_view room, std::string_view tail = {}) {
  return fmt::format("{}/{}{}", kJoinedPath, percent_encode(room), tail);
}

// Passes a good value through and puts the member's key in front of a failure's text, so the
// message tells which member was wrong.
template <class T>
cv::Result<T> named(cv::Result<T>&& read, std::string_view key) {
  if (!read) return cv::fail(fmt::format("`{}`: {}", key, read.error().outermost()));
  return std::move(*read);
}

// An absent member keeps the default; a present one must have the member's type (null too
// is refused).
template <class T, class Read>
cv::Status read_member(const Value& entry, std::string_view key, T& field, Read&& read) {
  auto it = entry.find(key);
  if (it == entry.end()) return {};
  auto value = named(read(*it), key);
  if (!value) return cv::fail(std::move(value.error()));
  field = std::move(*value);
  return {};
}

// Only the name is required; the other four members keep RoomInfo's defaults when absent. A
// present member of the wrong type fails the whole entry.
cv::Result<RoomInfo> read_room_info(const Value& entry) {
  if (!entry.is_object())
    return cv::fail(
        fmt::format("invalid type: {}, expected struct RoomInfo", cv::json::describe(entry)));
  auto name = entry.find("name");
  if (name == entry.end()) return cv::fail("missing field `name`");
  RoomInfo room;
  auto text = named(cv::json::as_string(*name), "name");
  if (!text) return cv::fail(std::move(text.error()));
  room.name = std::move(*text);
  for (auto st : {read_member(entry, "userCount", room.user_count, cv::json::as_u32),
                  read_member(entry, "isPrivate", room.is_private, cv::json::as_bool),
                  read_member(entry, "isOwned", room.is_owned, cv::json::as_bool),
                  read_member(entry, "isModerated", room.is_moderated, cv::json::as_bool)})
    if (!st) return cv::fail(std::move(st.error()));
  return room;
}

SlskError malformed_rooms(std::string_view why) {
  return SlskError::api(fmt::format("malformed rooms list: {}", why));
}

}  // namespace

SlskResult<std::vector<RoomInfo>> slskd_rooms_available(const SlskClient& client) {
  auto reply = slskd_json_request(client, "GET", kDirectoryPath);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Read strictly: a member given twice refuses the list, which a lax reading would hide.
  auto body = cv::json::parse_strict(reply->body);
  if (!body) {
    // The second parse runs just to choose the error. If the body also fails with duplicate keys
    // allowed, it is not JSON; if it passes, a repeated key was the trouble and the list is
    // reported as malformed.
    auto lax = cv::json::parse_strict(reply->body, {.refuse_duplicate_keys = false});
    if (!lax)
      return std::unexpected(SlskError::api(fmt::format("invalid JSON response from {}: {}",
                                                        kDirectoryPath, lax.error().outermost())));
    return std::unexpected(malformed_rooms(body.error().outermost()));
  }
  if (!body->is_array())
    return std::unexpected(malformed_rooms(
        fmt::format("invalid type: {}, expected a sequence", cv::json::describe(*body))));
  std::vector<RoomInfo> rooms;
  rooms.reserve(body->size());
  RefusedRows refused("room directory");
  for (const Value& entry : *body) {
    auto room = read_room_info(entry);
    if (!room) return std::unexpected(malformed_rooms(room.error().outermost()));
    // Two kinds of bad entry are treated differently: one that does not read fails the whole list
    // above, while a readable one with an unfit name is skipped. Three readable entries with one
    // unfit name give two rooms.
    if (!room_name_fits(room->name)) {
      refused.add();
      continue;
    }
    rooms.push_back(std::move(*room));
  }
  return rooms;
}

// Only the outer array is checked; its elements are handed on as they came.
SlskResult<nlohmann::json> slskd_rooms_joined(const SlskClient& client) {
  auto joined = slskd_get_json(client, kJoinedPath);
  if (!joined) return std::unexpected(std::move(joined.error()));
  if (!joined->is_array())
    return std::unexpected(
        SlskError::api(fmt::format("malformed joined rooms: invalid type: {}, expected a sequence",
                                   cv::json::describe(*joined))));
  return std::move(*joined);
}

SlskResult<void> slskd_join_room(const SlskClient& client, std::string_view room) {
  // The body is a bare JSON string, not an object, and the name needs no percent encoding here
  // because it is not part of the path.
  const Value body = std::string(room);
  return slskd_request_ok(client, "POST", kJoinedPath, &body);
}

SlskResult<void> slskd_leave_room(const SlskClient& client, std::string_view room) {
  return slskd_request_ok(client, "DELETE", room_path(room));
}

// Filters the reply in place. Rows without a text username are kept, and a reply that is not an
// array passes through untouched, so callers still have to check the shape. A failed request is
// returned as it is.
SlskResult<nlohmann::json> slskd_room_users(const SlskClient& client, std::string_view room) {
  auto users = slskd_get_json(client, room_path(room, "/users"));
  if (users) {
    RefusedRows refused("room users");
    detail::refuse_named(*users, "username", user_name_fits, refused);
  }
  return users;
}

SlskResult<void> slskd_send_room_message(const SlskClient& client, std::string_view room,
                                         std::string_view line) {
  // As in joining, the body is a plain JSON string; here it carries the line, and the room goes in
  // the path.
  const Value body = std::string(line);
  return slskd_request_ok(client, "POST", room_path(room, "/messages"), &body);
}

}  // namespace cv::slsk
