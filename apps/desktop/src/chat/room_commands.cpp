#include "chat/room_commands.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "chat/room_joins.hpp"
#include "chat/room_requests.hpp"
#include "commands/command_state.hpp"
#include "commands/replies.hpp"
#include "cv/base/json.hpp"
#include "host/events.hpp"
#include "soulseek/sidecar.hpp"

namespace corvane::chat {

namespace {

using cv::json::Value;
using cv::slsk::SlskClient;
using cv::slsk::SlskError;
using cv::slsk::SlskResult;

constexpr std::string_view kDirectoryPath = "/api/v0/rooms/available";
constexpr std::string_view kJoinedPath = "/api/v0/rooms/joined";

// One entry of the daemon's room directory.
struct RoomInfo {
  std::string name;
  std::uint32_t user_count = 0;
  bool is_private = false;
  bool is_owned = false;
  bool is_moderated = false;
};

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

// The directory is read strictly: a member given twice refuses the whole list, which the
// daemon's ordinary lax decoding would hide.
SlskResult<std::vector<RoomInfo>> fetch_room_directory(const SlskClient& client) {
  auto reply = cv::slsk::slskd_json_request(client, "GET", kDirectoryPath);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto body = cv::json::parse_strict(reply->body);
  if (!body) {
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
  for (const Value& entry : *body) {
    auto room = read_room_info(entry);
    if (!room) return std::unexpected(malformed_rooms(room.error().outermost()));
    rooms.push_back(std::move(*room));
  }
  return rooms;
}

void write_room_info(cv::json::Writer& w, const RoomInfo& room) {
  w.begin_object()
      .field("name", room.name)
      .field("user_count", room.user_count)
      .field("is_private", room.is_private)
      .field("isOwned", room.is_owned)
      .field("isModerated", room.is_moderated)
      .end_object();
}

void reject_slsk(Invocation& inv, const SlskError& error) {
  respond_error(inv.reply, cv::Error(error.display()));
}

// The running daemon's client, or the call answered with "Soulseek is not running…".
std::optional<SlskClient> client_or_reject(Invocation& inv) {
  auto state = state_or_reject(inv);
  if (!state) return std::nullopt;
  auto client = slsk::slsk_client_or_err(*state);
  if (!client) {
    respond_error(inv.reply, client.error());
    return std::nullopt;
  }
  return std::move(*client);
}

std::string room_path(std::string_view room, std::string_view tail = {}) {
  return fmt::format("{}/{}{}", kJoinedPath, cv::slsk::percent_encode(room), tail);
}

}  // namespace

SlskResult<nlohmann::json> join_room_request(const SlskClient& client, std::string_view room) {
  const nlohmann::json body = std::string(room);
  auto reply = cv::slsk::slskd_json_request(client, "POST", kJoinedPath, &body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto value = cv::json::parse_strict(reply->body, {.refuse_duplicate_keys = false});
  if (!value)
    return std::unexpected(
        SlskError::api(fmt::format("invalid join response: {}", value.error().outermost())));
  return std::move(*value);
}

SlskResult<void> leave_room_request(const SlskClient& client, std::string_view room) {
  auto reply = cv::slsk::slskd_json_request(client, "DELETE", room_path(room));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

void emit_rooms_changed(const AppHandle& app) {
  emit_optional_json(app, event::kChatRooms, std::nullopt);
}

void slsk_rooms_available(Invocation& inv, Args&) {
  auto client = client_or_reject(inv);
  if (!client) return;
  auto rooms = fetch_room_directory(*client);
  if (!rooms) return reject_slsk(inv, rooms.error());
  cv::json::Writer w;
  write_array(w, *rooms, write_room_info);
  inv.reply.resolve(w.take());
}

void slsk_rooms_joined(Invocation& inv, Args&) {
  auto client = client_or_reject(inv);
  if (!client) return;
  auto joined = cv::slsk::slskd_get_json(*client, kJoinedPath);
  if (!joined) return reject_slsk(inv, joined.error());
  if (!joined->is_array())
    return reject_slsk(inv, SlskError::api(fmt::format(
                                "malformed joined rooms: invalid type: {}, expected a sequence",
                                cv::json::describe(*joined))));
  inv.reply.resolve(cv::json::to_text(*joined));
}

void slsk_join_room(Invocation& inv, Args& args) {
  auto client = client_or_reject(inv);
  if (!client) return;
  auto joined = join_room_request(*client, args.text("name"));
  if (!joined) return reject_slsk(inv, joined.error());
  emit_rooms_changed(inv.app);
  inv.reply.resolve("null");
}

void slsk_leave_room(Invocation& inv, Args& args) {
  auto client = client_or_reject(inv);
  if (!client) return;
  auto left = leave_room_request(*client, args.text("name"));
  if (!left) return reject_slsk(inv, left.error());
  emit_rooms_changed(inv.app);
  inv.reply.resolve("null");
}

void slsk_room_users(Invocation& inv, Args& args) {
  auto client = client_or_reject(inv);
  if (!client) return;
  auto users = cv::slsk::slskd_get_json(*client, room_path(args.text("name"), "/users"));
  if (!users) return reject_slsk(inv, users.error());
  inv.reply.resolve(cv::json::to_text(*users));
}

void set_auto_join_rooms(Invocation& inv, Args& args) {
  auto state = state_or_reject(inv);
  if (!state) return;
  std::vector<std::string> new_rooms = std::move(args.text_list("rooms"));
  std::vector<std::string> old_rooms;
  cv::Status saved;
  {
    // The file is written with the lock held, so two changes never save out of order. A
    // failed save leaves the new list live.
    auto config = state->config.lock();
    old_rooms = std::exchange(config->soulseek.auto_join_rooms, new_rooms);
    saved = config->save(cv::core::config::config_path());
  }
  if (!saved) return respond_error(inv.reply, saved.error());
  std::optional<SlskClient> client;
  {
    auto sidecar = state->sidecar.lock();
    if (sidecar->has_value()) client = cv::slsk::clone_slsk_client((*sidecar)->client);
  }
  if (!client) return inv.reply.resolve("null");
  apply_auto_join_change(*client, old_rooms, new_rooms);
  emit_rooms_changed(inv.app);
  inv.reply.resolve("null");
}

}  // namespace corvane::chat
