// Searches. A search stays "InProgress" until a test gives it responses (by its id, or by
// "*" for any search, since the client picks the id) or a state of its own; a test can
// also replace the whole reply of a search's GET. Since the client picks the id, a test can
// also script a search by its text: "InProgress" for the first n polls, then a final state
// with its responses, given as JSON or as raw text (to serve what JSON values cannot hold,
// such as a key given twice). Deleted searches are remembered for /control/searches.

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

struct Search {
  std::string id;
  Json request;   // the POST body as sent
  int polls = 0;  // GETs of this search
  bool deleted = false;
};

// {"searchText": "...", "polls": n, "state": "Completed", "responses": [...],
//  "responsesRaw": "...", "reply": "..."}; all but the text optional.
struct Script {
  int polls = 0;  // GETs answered "InProgress" before the final state
  std::string state = "Completed";
  Json responses = Json::array();
  std::optional<std::string> responses_raw;  // spliced in as it stands
  std::optional<std::string> reply;          // the whole reply after the polls
};

Script script_from(const Json& body) {
  Script s;
  s.polls = body.value("polls", 0);
  s.state = body.value("state", s.state);
  if (body.contains("responses")) s.responses = body["responses"];
  if (body.contains("responsesRaw")) s.responses_raw = body["responsesRaw"].get<std::string>();
  if (body.contains("reply")) s.reply = body["reply"].get<std::string>();
  return s;
}

struct SearchState {
  std::mutex mutex;
  std::map<std::string, Search> searches;  // by id, deleted ones kept
  std::vector<std::string> order;          // ids in the order they were made
  // Injected by tests, by search id or "*".
  std::map<std::string, Json> responses;
  std::map<std::string, std::string> states;
  std::map<std::string, std::string> replies;
  std::map<std::string, Script> scripts;  // by search text

  template <typename T>
  const T* lookup(const std::map<std::string, T>& by_key, const std::string& id) const {
    if (auto it = by_key.find(id); it != by_key.end()) return &it->second;
    if (auto it = by_key.find("*"); it != by_key.end()) return &it->second;
    return nullptr;
  }

  Search* live(const std::string& id) {
    auto it = searches.find(id);
    return it == searches.end() || it->second.deleted ? nullptr : &it->second;
  }

  const Script* script_of(const Search& search) const {
    const Json& text = search.request.value("searchText", Json(nullptr));
    if (!text.is_string()) return nullptr;
    auto it = scripts.find(text.get<std::string>());
    return it == scripts.end() ? nullptr : &it->second;
  }

  static Json base(const Search& search, const std::string& state) {
    Json object = Json::object();
    object["id"] = search.id;
    object["searchText"] = search.request.value("searchText", Json(""));
    object["responseLimit"] = search.request.value("responseLimit", Json(100));
    object["state"] = state;
    object["isComplete"] = state.find("Completed") != std::string::npos;
    return object;
  }

  static void count(Json& object, const Json* responses) {
    size_t response_count = 0;
    size_t file_count = 0;
    if (responses && responses->is_array()) {
      response_count = responses->size();
      for (const auto& response : *responses)
        if (response.is_object() && response.contains("files") && response["files"].is_array())
          file_count += response["files"].size();
    }
    object["responseCount"] = response_count;
    object["fileCount"] = file_count;
  }

  // The search object; its responses only when asked for, as the daemon does.
  Json describe(const Search& search, bool with_responses) const {
    const Json* given = lookup(responses, search.id);
    const std::string* forced = lookup(states, search.id);
    std::string state = forced ? *forced : given ? "Completed" : "InProgress";
    Json object = base(search, state);
    count(object, given);
    if (with_responses) object["responses"] = given ? *given : Json::array();
    return object;
  }

  // The reply text of a scripted search at its current poll.
  static std::string scripted(const Search& search, const Script& script, bool with_responses) {
    const bool running = search.polls <= script.polls;
    if (!running && script.reply) return *script.reply;
    Json object = base(search, running ? "InProgress" : script.state);
    const Json none = Json::array();
    const Json& responses = running ? none : script.responses;
    count(object, &responses);
    if (!with_responses) return object.dump();
    if (running || !script.responses_raw) {
      object["responses"] = responses;
      return object.dump();
    }
    std::string text = object.dump();
    text.pop_back();  // the closing brace
    return text + ",\"responses\":" + *script.responses_raw + "}";
  }
};

}  // namespace

void add_search_routes(Context& ctx) {
  auto state = std::make_shared<SearchState>();
  Router& r = ctx.router;

  r.post("/api/v0/searches", [state](const Call& call, httplib::Response& res) {
    Json body = json_body(call.req);
    if (!body.is_object()) return reply_text(res, "search request must be an object", 400);
    Search search;
    search.id =
        body.contains("id") && body["id"].is_string() ? body["id"].get<std::string>() : new_uuid();
    search.request = std::move(body);
    std::lock_guard lock(state->mutex);
    if (state->live(search.id)) return reply_text(res, "a search with this id exists", 409);
    std::erase(state->order, search.id);
    state->order.push_back(search.id);
    auto& stored = state->searches[search.id] = std::move(search);
    reply_json_text(res, state->describe(stored, false).dump());
  });

  r.get("/api/v0/searches", [state](const Call&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    Json all = Json::array();
    for (const auto& id : state->order)
      if (const Search* s = state->live(id)) all.push_back(state->describe(*s, false));
    reply_json_text(res, all.dump());
  });

  r.get("/api/v0/searches/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    Search* search = state->live(call.arg(0));
    if (!search) return reply_text(res, "search not found", 404);
    ++search->polls;
    if (const std::string* reply = state->lookup(state->replies, search->id))
      return reply_json_text(res, *reply);
    bool with_responses = call.req.get_param_value("includeResponses") == "true";
    if (const Script* script = state->script_of(*search))
      return reply_json_text(res, SearchState::scripted(*search, *script, with_responses));
    reply_json_text(res, state->describe(*search, with_responses).dump());
  });

  r.del("/api/v0/searches/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    Search* search = state->live(call.arg(0));
    if (!search) return reply_text(res, "search not found", 404);
    search->deleted = true;
    reply_no_content(res);
  });

  // Responses must be JSON (they are embedded in the reply); served as given otherwise.
  r.post("/control/search-responses/([^/]+)", [state](const Call& call, httplib::Response& res) {
    Json responses = json_body(call.req);
    std::lock_guard lock(state->mutex);
    state->responses[call.arg(0)] = std::move(responses);
    reply_no_content(res);
  });
  // The state text, as plain text ("Completed, TimedOut", "Errored", ...).
  r.post("/control/search-state/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->states[call.arg(0)] = call.req.body;
    reply_no_content(res);
  });
  // The whole GET reply, served byte for byte (a reply with no state, a non-object, ...).
  r.post("/control/search-reply/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->replies[call.arg(0)] = call.req.body;
    reply_no_content(res);
  });
  // How every search with that text goes (see Script); a later script replaces it.
  r.post("/control/search-script", [state](const Call& call, httplib::Response& res) {
    Json body = json_body(call.req);
    if (!body.is_object() || !body.contains("searchText") || !body["searchText"].is_string())
      return reply_text(res, "a script needs a searchText", 400);
    std::lock_guard lock(state->mutex);
    state->scripts[body["searchText"].get<std::string>()] = script_from(body);
    reply_no_content(res);
  });
  // Every search made, in order: [{"id", "searchText", "polls", "deleted"}].
  r.get("/control/searches", [state](const Call&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    Json all = Json::array();
    for (const auto& id : state->order) {
      const Search& s = state->searches.at(id);
      Json entry = Json::object();
      entry["id"] = s.id;
      entry["searchText"] = s.request.value("searchText", Json(nullptr));
      entry["polls"] = s.polls;
      entry["deleted"] = s.deleted;
      all.push_back(std::move(entry));
    }
    reply_json_text(res, all.dump());
  });
}

}  // namespace cv::test::fake_slskd
