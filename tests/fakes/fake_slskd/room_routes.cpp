// Chat rooms: the directory, joins and leaves, each room's users and the lines said in them.
// Joined rooms are not kept across restarts (a started daemon has joined no room). A line
// posted through the API comes back on the event feed as a RoomMessageReceived event under
// the configured Soulseek user name, "direction" "Out" like every room line.
//
// GET /api/v0/rooms/available: [{name, userCount, isPrivate, isOwned, isModerated}].
// GET /api/v0/rooms/joined: the joined room names.
// POST /api/v0/rooms/joined with the name as a JSON string: first join 201 with
//   {name, isPrivate, users, messages: []}; already joined 200 with an empty body; a room
//   the server refuses 403 with a text.
// GET /api/v0/rooms/joined/{name}/users: the room's users; 404 with a text when not joined.
// POST /api/v0/rooms/joined/{name}/messages with a JSON string: 201, no body; 404 when not
//   joined.
// DELETE /api/v0/rooms/joined/{name}: 204; 404 when not joined.
// Joins, leaves and lines answer 500 with the reason as a JSON string until the login.
//
// Control (lists served exactly as given, so a test can hand the app wrong shapes):
//   POST /control/rooms/available       raw reply of GET /rooms/available
//   POST /control/rooms/joined          raw reply of GET /rooms/joined; empty body: the
//                                       joined list again
//   GET /control/rooms/joined           the joined names as they stand
//   POST /control/rooms/users/{room}    raw reply of that room's users (objects {username,
//                                       status, averageSpeed, countryCode, self only when
//                                       true}); also the users of its join reply
//   POST /control/rooms/refuse          an array of room names the server refuses to join

#include <memory>
#include <mutex>
#include <optional>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

struct RoomState {
  RawJson available{"[]"};
  std::mutex mutex;
  std::optional<std::string> joined_raw;     // served instead of the joined list while set
  std::map<std::string, std::string> users;  // room -> raw users list
  std::vector<std::string> refused;
};

bool listed_private(const std::string& available, const std::string& room) {
  Json list = Json::parse(available, nullptr, false);
  if (!list.is_array()) return false;
  for (const Json& entry : list)
    if (entry.is_object() && entry.value("name", Json()) == Json(room))
      return entry.value("isPrivate", Json(false)) == Json(true);
  return false;
}

}  // namespace

void add_room_routes(Context& ctx) {
  auto state = std::make_shared<RoomState>();
  NameSet& joined = ctx.shared.joined_rooms;
  EventLog& events = ctx.shared.events;
  const Login& login = ctx.shared.login;
  Router& r = ctx.router;

  r.get("/api/v0/rooms/available", [state](const Call&, httplib::Response& res) {
    reply_json_text(res, state->available.text());
  });
  r.get("/api/v0/rooms/joined", [state, &joined](const Call&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    reply_json_text(res, state->joined_raw ? *state->joined_raw : Json(joined.list()).dump());
  });
  r.post("/api/v0/rooms/joined",
         [state, &joined, &login](const Call& call, httplib::Response& res) {
           Json name = json_body(call.req);
           if (!name.is_string()) return reply_text(res, "A room name is a JSON string", 400);
           if (refuse_before_login(login, res)) return;
           const std::string room = name.get<std::string>();
           std::lock_guard lock(state->mutex);
           if (std::ranges::find(state->refused, room) != state->refused.end())
             return reply_text(res, "The server refused to let you join room " + room, 403);
           if (!joined.add(room)) {
             res.status = 200;
             return;
           }
           Json users = Json::array();
           if (auto it = state->users.find(room); it != state->users.end()) {
             Json given = Json::parse(it->second, nullptr, false);
             if (given.is_array()) users = std::move(given);
           }
           Json reply = Json::object();
           reply["name"] = room;
           reply["isPrivate"] = listed_private(state->available.text(), room);
           reply["users"] = std::move(users);
           reply["messages"] = Json::array();
           reply_json_text(res, reply.dump(), 201);
         });
  r.del("/api/v0/rooms/joined/([^/]+)",
        [&joined, &login](const Call& call, httplib::Response& res) {
          if (refuse_before_login(login, res)) return;
          if (!joined.remove(call.arg(0)))
            return reply_text(res, "Not joined to room " + call.arg(0), 404);
          reply_no_content(res);
        });
  r.get("/api/v0/rooms/joined/([^/]+)/users",
        [state, &joined](const Call& call, httplib::Response& res) {
          if (!joined.contains(call.arg(0)))
            return reply_text(res, "Not joined to room " + call.arg(0), 404);
          std::lock_guard lock(state->mutex);
          auto it = state->users.find(call.arg(0));
          reply_json_text(res, it == state->users.end() ? "[]" : it->second);
        });
  r.post("/api/v0/rooms/joined/([^/]+)/messages", [&joined, &events, &login](
                                                      const Call& call, httplib::Response& res) {
    Json line = json_body(call.req);
    if (!line.is_string()) return reply_text(res, "A message is a JSON string", 400);
    if (refuse_before_login(login, res)) return;
    if (!joined.contains(call.arg(0)))
      return reply_text(res, "Not joined to room " + call.arg(0), 404);
    // Under the name it is logged in with, which a changed account does not change.
    events.append(
        {room_line_event(call.arg(0), login.username().value_or(""), line.get<std::string>())});
    res.status = 201;
  });

  r.post("/control/rooms/available", [state](const Call& call, httplib::Response& res) {
    state->available.set(call.req.body);
    reply_no_content(res);
  });
  r.post("/control/rooms/joined", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    if (call.req.body.empty())
      state->joined_raw.reset();
    else
      state->joined_raw = call.req.body;
    reply_no_content(res);
  });
  r.get("/control/rooms/joined", [&joined](const Call&, httplib::Response& res) {
    reply_json_text(res, Json(joined.list()).dump());
  });
  r.post("/control/rooms/users/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->users[call.arg(0)] = call.req.body;
    reply_no_content(res);
  });
  r.post("/control/rooms/refuse", [state](const Call& call, httplib::Response& res) {
    auto names = name_list(json_body(call.req));
    std::lock_guard lock(state->mutex);
    state->refused = std::move(names);
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
