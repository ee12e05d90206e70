// Searches. A search stays "InProgress" until a test gives it responses (by its id, or by
// "*" for any search, since the client picks the id) or a state of its own; a test can
// also replace the whole reply of a search's GET.

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

struct Search {
  std::string id;
  Json request;  // the POST body as sent
};

struct SearchState {
  std::mutex mutex;
  std::map<std::string, Search> searches;  // by id
  std::vector<std::string> order;          // ids in the order they were made
  // Injected by tests, by search id or "*".
  std::map<std::string, Json> responses;
  std::map<std::string, std::string> states;
  std::map<std::string, std::string> replies;

  template <typename T>
  const T* lookup(const std::map<std::string, T>& by_key, const std::string& id) const {
    if (auto it = by_key.find(id); it != by_key.end()) return &it->second;
    if (auto it = by_key.find("*"); it != by_key.end()) return &it->second;
    return nullptr;
  }

  // The search object; its responses only when asked for, as the daemon does.
  Json describe(const Search& search, bool with_responses) const {
    const Json* given = lookup(responses, search.id);
    const std::string* forced = lookup(states, search.id);
    std::string state = forced ? *forced : given ? "Completed" : "InProgress";
    Json object = Json::object();
    object["id"] = search.id;
    object["searchText"] = search.request.value("searchText", Json(""));
    object["responseLimit"] = search.request.value("responseLimit", Json(100));
    object["state"] = state;
    object["isComplete"] = state.find("Completed") != std::string::npos;
    size_t response_count = 0;
    size_t file_count = 0;
    if (given && given->is_array()) {
      response_count = given->size();
      for (const auto& response : *given)
        if (response.is_object() && response.contains("files") && response["files"].is_array())
          file_count += response["files"].size();
    }
    object["responseCount"] = response_count;
    object["fileCount"] = file_count;
    if (with_responses) object["responses"] = given ? *given : Json::array();
    return object;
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
    if (state->searches.contains(search.id))
      return reply_text(res, "a search with this id exists", 409);
    state->order.push_back(search.id);
    auto& stored = state->searches[search.id] = std::move(search);
    reply_json_text(res, state->describe(stored, false).dump());
  });

  r.get("/api/v0/searches", [state](const Call&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    Json all = Json::array();
    for (const auto& id : state->order) all.push_back(state->describe(state->searches[id], false));
    reply_json_text(res, all.dump());
  });

  r.get("/api/v0/searches/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto it = state->searches.find(call.arg(0));
    if (it == state->searches.end()) return reply_text(res, "search not found", 404);
    if (const std::string* reply = state->lookup(state->replies, it->first))
      return reply_json_text(res, *reply);
    bool with_responses = call.req.get_param_value("includeResponses") == "true";
    reply_json_text(res, state->describe(it->second, with_responses).dump());
  });

  r.del("/api/v0/searches/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    if (state->searches.erase(call.arg(0)) == 0) return reply_text(res, "search not found", 404);
    std::erase(state->order, call.arg(0));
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
}

}  // namespace cv::test::fake_slskd
