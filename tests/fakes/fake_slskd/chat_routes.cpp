// Chat: private conversations, lines said in rooms and the event feed that carries incoming
// lines. A test appends events through /control/events; a room line posted through the API
// comes back on the feed as the daemon's own echo (self true), as the real one does.
//
// POST /control/events takes an array; each element is one event:
//   {"room": "jazz", "username": "bob", "message": "hi", "self": false}  a room line
//   {"from": "bob", "message": "hi"}                                    a private line
//   {"type": "...", "data": <text, or any value written out as text>}   anything else
// each optionally with "id" (kept across restarts by a test that sends it again) and
// "timestamp". It answers the ids, in order. DELETE /control/events empties the feed.
// POST /control/conversation-messages/{user} sets that user's raw messages list.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

struct ChatState {
  RawJson conversations{"[]"};
  std::mutex mutex;
  std::map<std::string, std::string> messages;  // by user
  std::vector<Json> events;                     // oldest first
};

// A query parameter as a count; absent or unreadable gives the fallback.
std::size_t count_param(const httplib::Request& req, const char* name, std::size_t fallback) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  return end == text.c_str() || *end != '\0' ? fallback : static_cast<std::size_t>(v);
}

Json make_event(const Json& item) {
  Json event = Json::object();
  event["timestamp"] = item.value("timestamp", now_text());
  Json data = Json::object();
  if (item.contains("room")) {
    event["type"] = "RoomMessageReceived";
    data["timestamp"] = event["timestamp"];
    data["username"] = item.at("username");
    data["message"] = item.at("message");
    data["roomName"] = item.at("room");
    data["self"] = item.value("self", false);
    event["data"] = data.dump();
  } else if (item.contains("from")) {
    event["type"] = "PrivateMessageReceived";
    data["id"] = new_uuid();
    data["timestamp"] = event["timestamp"];
    data["username"] = item.at("from");
    data["message"] = item.at("message");
    data["direction"] = "In";
    data["isAcknowledged"] = false;
    event["data"] = data.dump();
  } else {
    event["type"] = item.at("type");
    const Json& raw = item.at("data");
    event["data"] = raw.is_string() ? raw : Json(raw.dump());
  }
  event["id"] = item.value("id", new_uuid());
  return event;
}

}  // namespace

void add_chat_routes(Context& ctx) {
  auto state = std::make_shared<ChatState>();
  Router& r = ctx.router;
  const std::string own_name = ctx.config.username;

  r.get("/api/v0/conversations", [state](const Call&, httplib::Response& res) {
    reply_json_text(res, state->conversations.text());
  });
  r.get("/api/v0/conversations/([^/]+)/messages",
        [state](const Call& call, httplib::Response& res) {
          std::lock_guard lock(state->mutex);
          auto it = state->messages.find(call.arg(0));
          reply_json_text(res, it == state->messages.end() ? "[]" : it->second);
        });
  // Sending a private message; the line is in the request log.
  r.post("/api/v0/conversations/([^/]+)", [](const Call& call, httplib::Response& res) {
    if (!json_body(call.req).is_string()) return reply_text(res, "a message is a string", 400);
    reply_json_text(res, "{}", 201);
  });
  r.post("/api/v0/rooms/joined/([^/]+)/messages",
         [state, own_name](const Call& call, httplib::Response& res) {
           Json line = json_body(call.req);
           if (!line.is_string()) return reply_text(res, "a message is a string", 400);
           std::lock_guard lock(state->mutex);
           state->events.push_back(make_event(
               {{"room", call.arg(0)}, {"username", own_name}, {"message", line}, {"self", true}}));
           reply_no_content(res);
         });

  // Newest first: offset counts back from the newest event.
  r.get("/api/v0/events", [state](const Call& call, httplib::Response& res) {
    const std::size_t offset = count_param(call.req, "offset", 0);
    const std::size_t limit = count_param(call.req, "limit", 100);
    std::lock_guard lock(state->mutex);
    Json page = Json::array();
    const std::size_t n = state->events.size();
    for (std::size_t i = offset; i < n && page.size() < limit; ++i)
      page.push_back(state->events[n - 1 - i]);
    reply_json_text(res, page.dump());
  });

  r.post("/control/conversations", [state](const Call& call, httplib::Response& res) {
    state->conversations.set(call.req.body);
    reply_no_content(res);
  });
  r.post("/control/conversation-messages/([^/]+)",
         [state](const Call& call, httplib::Response& res) {
           std::lock_guard lock(state->mutex);
           state->messages[call.arg(0)] = call.req.body;
           reply_no_content(res);
         });
  r.post("/control/events", [state](const Call& call, httplib::Response& res) {
    Json items = json_body(call.req);
    if (!items.is_array()) return reply_text(res, "events come as an array", 400);
    std::vector<Json> made;
    for (const Json& item : items) made.push_back(make_event(item));
    Json ids = Json::array();
    std::lock_guard lock(state->mutex);
    for (Json& event : made) {
      ids.push_back(event["id"]);
      state->events.push_back(std::move(event));
    }
    reply_json_text(res, ids.dump());
  });
  r.del("/control/events", [state](const Call&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->events.clear();
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
