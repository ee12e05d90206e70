// Chat rooms: the directory, the joined rooms with joins and leaves, and each room's users.
// The directory, the joined list, the users and the join and leave replies can each be
// replaced by a test, so it can also hand the app bodies of the wrong shape.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

// A reply set by a test: the status and the body (none when empty).
struct CannedReply {
  int status = 200;
  std::string body;
};

struct RoomState {
  RawJson available{"[]"};
  std::mutex mutex;
  std::vector<std::string> joined;
  std::optional<std::string> joined_raw;     // served instead of `joined` while set
  std::map<std::string, std::string> users;  // room -> raw users list; "[]" when unset
  CannedReply join_reply{201, "{}"};
  CannedReply leave_reply{204, ""};
};

void send(httplib::Response& res, const CannedReply& reply) {
  if (reply.body.empty())
    res.status = reply.status;
  else
    reply_json_text(res, reply.body, reply.status);
}

bool ok_status(int status) {
  return status >= 200 && status <= 299;
}

// {"status": 204, "body": ""}
CannedReply read_canned(const httplib::Request& req) {
  Json body = json_body(req);
  return {body.value("status", 200), body.value("body", std::string())};
}

}  // namespace

void add_room_routes(Context& ctx) {
  auto state = std::make_shared<RoomState>();
  Router& r = ctx.router;

  r.get("/api/v0/rooms/available", [state](const Call&, httplib::Response& res) {
    reply_json_text(res, state->available.text());
  });
  r.get("/api/v0/rooms/joined", [state](const Call&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    reply_json_text(res, state->joined_raw ? *state->joined_raw : Json(state->joined).dump());
  });
  // The body is the room name as a JSON string.
  r.post("/api/v0/rooms/joined", [state](const Call& call, httplib::Response& res) {
    Json name = json_body(call.req);
    if (!name.is_string()) return reply_text(res, "the body must be a room name", 400);
    std::lock_guard lock(state->mutex);
    auto& joined = state->joined;
    if (ok_status(state->join_reply.status) &&
        std::find(joined.begin(), joined.end(), name.get<std::string>()) == joined.end())
      joined.push_back(name.get<std::string>());
    send(res, state->join_reply);
  });
  r.del("/api/v0/rooms/joined/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    if (ok_status(state->leave_reply.status)) std::erase(state->joined, call.arg(0));
    send(res, state->leave_reply);
  });
  r.get("/api/v0/rooms/joined/([^/]+)/users", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto it = state->users.find(call.arg(0));
    reply_json_text(res, it == state->users.end() ? "[]" : it->second);
  });

  // Served exactly as given.
  r.post("/control/rooms/available", [state](const Call& call, httplib::Response& res) {
    state->available.set(call.req.body);
    reply_no_content(res);
  });
  // An empty body serves the joined list again.
  r.post("/control/rooms/joined", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    if (call.req.body.empty())
      state->joined_raw.reset();
    else
      state->joined_raw = call.req.body;
    reply_no_content(res);
  });
  // The joined list as it stands, whatever is served in its place.
  r.get("/control/rooms/joined", [state](const Call&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    reply_json_text(res, Json(state->joined).dump());
  });
  r.post("/control/rooms/users/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->users[call.arg(0)] = call.req.body;
    reply_no_content(res);
  });
  r.post("/control/rooms/join-reply", [state](const Call& call, httplib::Response& res) {
    CannedReply reply = read_canned(call.req);
    std::lock_guard lock(state->mutex);
    state->join_reply = reply;
    reply_no_content(res);
  });
  r.post("/control/rooms/leave-reply", [state](const Call& call, httplib::Response& res) {
    CannedReply reply = read_canned(call.req);
    std::lock_guard lock(state->mutex);
    state->leave_reply = reply;
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
