// Private conversations and the lines a test makes the network deliver. Conversations are
// kept in the app folder (conversations.json: every message with its acknowledged flag, and
// the next message id). The daemon never acknowledges by itself, and at every start (once
// logged in) each unacknowledged incoming message is delivered again as a new
// PrivateMessageReceived event with the same message id and wasReplayed true.
//
// GET /api/v0/conversations: [{username, isActive, unAcknowledgedMessageCount,
//   hasUnAcknowledgedMessages}].
// GET /api/v0/conversations/{user}/messages: the last 100 of {timestamp, id, username (the
//   other user), direction ("In"/"Out"), message, isAcknowledged, wasReplayed}, oldest
//   first; 404 when there is no conversation.
// POST /api/v0/conversations/{user} with a JSON string: 201, no body (stored as an
//   acknowledged "Out" message); an empty message 400.
// PUT /api/v0/conversations/{user}: acknowledges all; PUT /api/v0/conversations/{user}/{id}:
//   one. 200 with an empty body; 404 when the conversation or the message is unknown.
// Sending and acknowledging answer 500 with the reason as a JSON string until the login.
//
// Control:
//   POST /control/events with an array; each element is one event, optionally with "id"
//   (the event's id) and "timestamp":
//     {"room": "jazz", "username": "bob", "message": "hi"}  a line in a joined room (a
//         room not joined refuses the whole call with 409 and a text; "self" is ignored)
//     {"from": "bob", "message": "hi"}   a private line, also stored in bob's conversation
//         as an unacknowledged incoming message with a new integer id
//     {"type": "...", "data": <text, or any value written out as text>}   anything else
//   It answers the event ids, in order (200).
//   POST /control/conversations              raw reply of GET /api/v0/conversations
//   POST /control/conversation-messages/{user}   raw reply of that user's messages
//   Both are served in place of the stored state while set; an empty body clears them.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

constexpr const char* kFile = "conversations.json";
constexpr std::size_t kMessagesShown = 100;

struct ChatState {
  std::mutex mutex;
  Json conversations = Json::object();  // user -> messages, oldest first
  long long next_id = 1;
  std::optional<std::string> conversations_raw;
  std::map<std::string, std::string> messages_raw;  // by user

  void load(const Store& store) {
    Json saved = store.load(kFile, Json::object());
    if (!saved.is_object()) return;
    if (saved.contains("conversations") && saved["conversations"].is_object())
      conversations = saved["conversations"];
    next_id = saved.value("next_id", 1LL);
  }
  void save(const Store& store) const {
    Json doc = Json::object();
    doc["next_id"] = next_id;
    doc["conversations"] = conversations;
    store.save(kFile, doc);
  }

  Json& add(const std::string& user, const std::string& direction, const std::string& text,
            const std::string& timestamp) {
    Json message = Json::object();
    message["timestamp"] = timestamp;
    message["id"] = next_id++;
    message["username"] = user;
    message["direction"] = direction;
    message["message"] = text;
    message["isAcknowledged"] = direction == "Out";
    message["wasReplayed"] = false;
    Json& list = conversations[user];
    if (!list.is_array()) list = Json::array();
    list.push_back(std::move(message));
    return list.back();
  }

  Json summary() const {
    Json all = Json::array();
    for (const auto& [user, messages] : conversations.items()) {
      long long unacknowledged = 0;
      for (const Json& m : messages)
        if (!m.value("isAcknowledged", false)) ++unacknowledged;
      Json entry = Json::object();
      entry["username"] = user;
      entry["isActive"] = true;
      entry["unAcknowledgedMessageCount"] = unacknowledged;
      entry["hasUnAcknowledgedMessages"] = unacknowledged > 0;
      all.push_back(std::move(entry));
    }
    return all;
  }
};

// A private line as the daemon records it; `message` is the stored message.
Json private_line_event(const Json& message, std::optional<std::string> id,
                        std::optional<std::string> timestamp) {
  Json line = Json::object();
  for (const char* key :
       {"timestamp", "id", "username", "message", "direction", "isAcknowledged", "wasReplayed"})
    line[key] = message[key];
  Json data = Json::object();
  data["version"] = 1;
  data["message"] = std::move(line);
  return event_record("PrivateMessageReceived", data, std::move(id), std::move(timestamp));
}

bool is_text(const Json& item, const char* key) {
  return item.contains(key) && item[key].is_string();
}

bool well_formed(const Json& item) {
  if (!item.is_object()) return false;
  if (item.contains("id") && !is_text(item, "id")) return false;
  if (item.contains("timestamp") && !is_text(item, "timestamp")) return false;
  if (item.contains("room"))
    return is_text(item, "room") && is_text(item, "username") && is_text(item, "message");
  if (item.contains("from")) return is_text(item, "from") && is_text(item, "message");
  return is_text(item, "type") && item.contains("data");
}

std::optional<std::string> optional_text(const Json& item, const char* key) {
  if (!item.contains(key)) return std::nullopt;
  return item[key].get<std::string>();
}

// The conversations with users: listed, their messages, sent and acknowledged.
void add_conversation_routes(Router& r, const std::shared_ptr<ChatState>& state, const Store& store,
                             const Login& login) {
  r.get("/api/v0/conversations", [state](const Call&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    reply_json_text(res,
                    state->conversations_raw ? *state->conversations_raw : state->summary().dump());
  });
  r.get("/api/v0/conversations/([^/]+)/messages",
        [state](const Call& call, httplib::Response& res) {
          std::lock_guard lock(state->mutex);
          if (auto raw = state->messages_raw.find(call.arg(0)); raw != state->messages_raw.end())
            return reply_json_text(res, raw->second);
          auto it = state->conversations.find(call.arg(0));
          if (it == state->conversations.end())
            return reply_text(res, "No conversation with " + call.arg(0), 404);
          const std::size_t skip = it->size() > kMessagesShown ? it->size() - kMessagesShown : 0;
          Json shown = Json::array();
          for (std::size_t i = skip; i < it->size(); ++i) shown.push_back((*it)[i]);
          reply_json_text(res, shown.dump());
        });
  r.post("/api/v0/conversations/([^/]+)",
         [state, &store, &login](const Call& call, httplib::Response& res) {
           Json line = json_body(call.req);
           if (!line.is_string()) return reply_text(res, "A message is a JSON string", 400);
           if (line.get<std::string>().empty()) return reply_text(res, "The message is empty", 400);
           if (refuse_before_login(login, res)) return;
           std::lock_guard lock(state->mutex);
           state->add(call.arg(0), "Out", line.get<std::string>(), now_text());
           state->save(store);
           res.status = 201;
         });
  r.put("/api/v0/conversations/([^/]+)",
        [state, &store, &login](const Call& call, httplib::Response& res) {
          if (refuse_before_login(login, res)) return;
          std::lock_guard lock(state->mutex);
          auto it = state->conversations.find(call.arg(0));
          if (it == state->conversations.end())
            return reply_text(res, "No conversation with " + call.arg(0), 404);
          for (Json& m : *it) m["isAcknowledged"] = true;
          state->save(store);
          res.status = 200;
        });
  r.put("/api/v0/conversations/([^/]+)/([0-9]+)",
        [state, &store, &login](const Call& call, httplib::Response& res) {
          if (refuse_before_login(login, res)) return;
          std::lock_guard lock(state->mutex);
          auto it = state->conversations.find(call.arg(0));
          if (it == state->conversations.end())
            return reply_text(res, "No conversation with " + call.arg(0), 404);
          const long long id = std::stoll(call.arg(1));
          for (Json& m : *it) {
            if (m.value("id", -1LL) != id) continue;
            m["isAcknowledged"] = true;
            state->save(store);
            res.status = 200;
            return;
          }
          reply_text(res, "No message " + call.arg(1) + " from " + call.arg(0), 404);
        });
}

// The lines a test hands the daemon (room lines, private messages, any event) and the raw
// answers it makes the conversation routes give.
void add_chat_controls(Router& r, const std::shared_ptr<ChatState>& state, const Store& store,
                       Shared& shared) {
  r.post("/control/events", [state, &store, &shared](const Call& call, httplib::Response& res) {
    Json items = json_body(call.req);
    if (!items.is_array()) return reply_text(res, "events come as an array", 400);
    // Checked before anything is kept, so a refused call leaves no trace.
    for (const Json& item : items)
      if (!well_formed(item)) return reply_text(res, "not an event: " + item.dump(), 400);
    // The daemon never hears lines of rooms it is not in.
    for (const Json& item : items)
      if (item.contains("room") && !shared.joined_rooms.contains(item["room"].get<std::string>()))
        return reply_text(res, "not joined to room " + item["room"].get<std::string>(), 409);
    std::lock_guard lock(state->mutex);
    std::vector<Json> made;
    bool chats = false;
    for (const Json& item : items) {
      auto id = optional_text(item, "id");
      auto timestamp = optional_text(item, "timestamp");
      if (item.contains("room")) {
        made.push_back(room_line_event(item["room"].get<std::string>(),
                                       item.at("username").get<std::string>(),
                                       item.at("message").get<std::string>(), id, timestamp));
      } else if (item.contains("from")) {
        const std::string when = timestamp.value_or(now_text());
        const Json& message = state->add(item["from"].get<std::string>(), "In",
                                         item.at("message").get<std::string>(), when);
        made.push_back(private_line_event(message, id, when));
        chats = true;
      } else {
        made.push_back(
            event_record(item.at("type").get<std::string>(), item.at("data"), id, timestamp));
      }
    }
    if (chats) state->save(store);
    Json ids = Json::array();
    for (const Json& event : made) ids.push_back(event["id"]);
    shared.events.append(std::move(made));
    reply_json_text(res, ids.dump());
  });
  r.post("/control/conversations", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    if (call.req.body.empty())
      state->conversations_raw.reset();
    else
      state->conversations_raw = call.req.body;
    reply_no_content(res);
  });
  r.post("/control/conversation-messages/([^/]+)",
         [state](const Call& call, httplib::Response& res) {
           std::lock_guard lock(state->mutex);
           if (call.req.body.empty())
             state->messages_raw.erase(call.arg(0));
           else
             state->messages_raw[call.arg(0)] = call.req.body;
           reply_no_content(res);
         });
}

void replay_at_login(Context& ctx, const std::shared_ptr<ChatState>& state) {
  const Store& store = ctx.store;
  Shared& shared = ctx.shared;
  // The server hands every unacknowledged message over again at login.
  ctx.on_login.push_back([state, &store, &shared] {
    std::lock_guard lock(state->mutex);
    std::vector<Json> again;
    for (auto& [user, messages] : state->conversations.items()) {
      for (Json& m : messages) {
        if (m.value("direction", "") != "In" || m.value("isAcknowledged", true)) continue;
        m["wasReplayed"] = true;
        again.push_back(private_line_event(m, std::nullopt, std::nullopt));
      }
    }
    if (again.empty()) return;
    state->save(store);
    shared.events.append(std::move(again));
  });
}

}  // namespace

void add_chat_routes(Context& ctx) {
  auto state = std::make_shared<ChatState>();
  state->load(ctx.store);
  add_conversation_routes(ctx.router, state, ctx.store, ctx.shared.login);
  add_chat_controls(ctx.router, state, ctx.store, ctx.shared);
  replay_at_login(ctx, state);
}

}  // namespace cv::test::fake_slskd
