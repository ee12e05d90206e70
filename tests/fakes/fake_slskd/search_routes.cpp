// Searches. At most two run at once: a search posted while two run is listed "Queued" until
// one of them ends, and only then starts, its timeout with it. A search runs until it ends:
// by itself `searchTimeout` milliseconds after its
// last response, or after its start when none came ("Completed, TimedOut"); when it has
// `responseLimit` responses or `fileLimit` files ("Completed, ResponseLimitReached",
// "Completed, FileLimitReached"); when a test gives it responses or an end state, when its
// script says so, or when a PUT stops it ("Completed, Cancelled"). A search whose answers
// keep coming therefore runs for as long as they come. Every end state contains
// "Completed". As in the daemon, the responses and `endedAt` are saved one update after the
// end state: the first GET of a search after its end sees the end state with no responses
// (`responses: []` when asked for) and no `endedAt`; the GET after that sees both. While a
// search runs its responses are not listed, only counted. DELETE only forgets the record;
// the network search goes on.
//
// POST /api/v0/searches {id, searchText (required, not blank), responseLimit (100),
//   fileLimit (10000), searchTimeout (milliseconds, at least 5, default 15000),
//   filterResponses}: 200 with the search (no responses); 400 for a bad request; 429 while
//   another POST is being handled (each takes ~20 ms); 409 before the login, and when the
//   id is in use.
// GET /api/v0/searches: every search, without responses.
// GET /api/v0/searches/{id}[?includeResponses=true]: the search, its responses only when
//   asked for; 404 for an unknown or deleted id.
// PUT /api/v0/searches/{id}: stops it ("Completed, Cancelled" unless it had ended),
//   keeping the responses that came so far (none for a search still queued); 200, also for
//   an ended search; 404 when unknown.
// DELETE /api/v0/searches/{id}: 204; 404 when unknown.
//
// Control (by search id, or "*" for any search, since the client picks the id):
//   POST /control/search-responses/{id|*}  its responses (JSON); the search then ends as
//                                          "Completed, TimedOut" unless a state is given
//   POST /control/search-state/{id|*}      its state as plain text; one containing
//                                          "Completed" ends it (through the delayed save),
//                                          any other is served as it stands; an empty
//                                          body takes the forced state away
//   POST /control/search-reply/{id|*}      the whole GET reply, served byte for byte
//   POST /control/search-script {"searchText", "polls": n, "state" (default "Completed,
//       TimedOut"), "responses": [...], "responsesRaw": "...", "reply": "..."}: every
//       search with that text answers "InProgress" to its first n GETs, then ends in
//       `state` with those responses (the raw text spliced in as it stands, for what JSON
//       values cannot hold, such as a key given twice) through the delayed save; with
//       `reply`, the GETs after the n are answered with that text instead.
//   POST /control/search-stream {"searchText", "every" (ms), "response": {...}, "count"}:
//       every search with that text gets a copy of `response` every `every` ms from its
//       start, its `username` followed by "-1", "-2", …; `count` of them (absent: without
//       end). Each restarts the search's timeout, so one that comes more often than the
//       timeout keeps the search running until a limit is reached or it is stopped.
//   GET /control/searches   every search made, in order: [{"id", "searchText", "polls"
//       (GETs of it), "stopped" (a PUT arrived), "deleted"}]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPostTime = std::chrono::milliseconds(20);
constexpr int kRunningAtOnce = 2;
constexpr const char* kQueued = "Queued";
constexpr const char* kTimedOut = "Completed, TimedOut";
using Millis = std::chrono::milliseconds;

struct Search {
  std::string id;
  Json request;          // the POST body as sent
  bool running = false;  // out of the queue: it has started
  Clock::time_point started;
  std::string started_at;
  long long timeout_ms = 15000;
  Clock::time_point last_response;  // the start until a response came
  long long arrived = 0;            // responses of its stream so far
  int polls = 0;                    // GETs of this search
  int running_polls = 0;            // of them, those since it started
  bool stopped = false;
  bool deleted = false;
  std::optional<std::string> end;       // the end state, once reached
  bool end_seen = false;                // a GET has seen the end state before the save
  std::optional<std::string> ended_at;  // set by the save
};

struct Script {
  int polls = 0;
  std::string state = kTimedOut;
  Json responses = Json::array();
  std::optional<std::string> responses_raw;
  std::optional<std::string> reply;
};

// Responses that keep coming (POST /control/search-stream).
struct Stream {
  long long every_ms = 100;
  std::optional<long long> count;
  Json response = Json::object();

  // The first `n` responses, each under a name of its own.
  Json first(long long n) const {
    Json out = Json::array();
    for (long long i = 1; i <= n; ++i) {
      Json copy = response;
      if (copy.is_object() && copy.contains("username") && copy["username"].is_string())
        copy["username"] = copy["username"].get<std::string>() + "-" + std::to_string(i);
      out.push_back(std::move(copy));
    }
    return out;
  }
  long long files_each() const {
    return response.is_object() && response.contains("files") && response["files"].is_array()
               ? static_cast<long long>(response["files"].size())
               : 0;
  }
};

long long limit_of(const Json& request, const char* key, long long fallback) {
  const Json& value = request.value(key, Json(nullptr));
  return value.is_number_integer() ? value.get<long long>() : fallback;
}

Script script_from(const Json& body) {
  Script s;
  s.polls = body.value("polls", 0);
  s.state = body.value("state", s.state);
  if (body.contains("responses")) s.responses = body["responses"];
  if (body.contains("responsesRaw")) s.responses_raw = body["responsesRaw"].get<std::string>();
  if (body.contains("reply")) s.reply = body["reply"].get<std::string>();
  return s;
}

bool is_end(const std::string& state) {
  return state.find("Completed") != std::string::npos;
}

void end_search(Search& s, const std::string& state) {
  if (s.end == state) return;
  s.end = state;
  s.end_seen = false;
  s.ended_at.reset();
}

struct SearchState {
  std::mutex mutex;
  std::atomic<int> posting{0};
  std::map<std::string, Search> searches;  // by id, deleted ones kept
  std::vector<std::string> order;          // ids in the order they were made
  std::map<std::string, Json> responses;
  std::map<std::string, std::string> states;
  std::map<std::string, std::string> replies;
  std::map<std::string, Script> scripts;  // by search text
  std::map<std::string, Stream> streams;  // by search text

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

  template <typename T>
  const T* by_text(const std::map<std::string, T>& by, const Search& search) const {
    const Json& text = search.request.value("searchText", Json(nullptr));
    if (!text.is_string()) return nullptr;
    auto it = by.find(text.get<std::string>());
    return it == by.end() ? nullptr : &it->second;
  }
  const Script* script_of(const Search& search) const { return by_text(scripts, search); }
  const Stream* stream_of(const Search& search) const { return by_text(streams, search); }

  // The responses of its stream that have come by now, and the end a limit makes. Those due
  // after the search's timeout would have come too late: it had ended.
  static void arrive(Search& s, const Stream& stream) {
    const Millis every(std::max(1LL, stream.every_ms));
    const Millis timeout(s.timeout_ms);
    long long due = every >= timeout ? 0 : (Clock::now() - s.started) / every;
    if (stream.count) due = std::min(due, *stream.count);
    const long long response_limit = limit_of(s.request, "responseLimit", 100);
    const long long file_limit = limit_of(s.request, "fileLimit", 10000);
    const long long each = stream.files_each();
    std::optional<std::string> limit_end;
    if (due >= response_limit) {
      due = response_limit;
      limit_end = "Completed, ResponseLimitReached";
    }
    if (each > 0 && due * each >= file_limit) {
      due = std::min(due, (file_limit + each - 1) / each);
      limit_end = "Completed, FileLimitReached";
    }
    s.arrived = std::max(0LL, due);
    if (s.arrived > 0) s.last_response = s.started + s.arrived * every;
    if (limit_end) end_search(s, *limit_end);
  }

  // Ends the search when something says it has ended; answers a state a test forces that
  // is not an end, which is then served as it stands.
  std::optional<std::string> observe(Search& s) const {
    if (!s.running) return s.end ? std::nullopt : std::optional<std::string>(kQueued);
    if (const std::string* forced = lookup(states, s.id)) {
      if (!is_end(*forced)) return *forced;
      end_search(s, *forced);
      return std::nullopt;
    }
    if (s.end) return std::nullopt;
    const Script* script = script_of(s);
    if (const Stream* stream = stream_of(s)) arrive(s, *stream);
    if (s.end) return std::nullopt;
    if (lookup(responses, s.id))
      end_search(s, kTimedOut);
    else if (script && s.running_polls > script->polls)
      end_search(s, script->state);
    else if (Clock::now() - s.last_response >= Millis(s.timeout_ms))
      end_search(s, kTimedOut);
    return std::nullopt;
  }

  Json base(const Search& s, const std::string& state) const {
    Json object = Json::object();
    object["id"] = s.id;
    object["searchText"] = s.request.value("searchText", Json(""));
    object["responseLimit"] = s.request.value("responseLimit", Json(100));
    object["fileLimit"] = s.request.value("fileLimit", Json(10000));
    object["searchTimeout"] = s.timeout_ms;
    object["filterResponses"] = s.request.value("filterResponses", Json(true));
    object["state"] = state;
    object["isComplete"] = is_end(state);
    object["startedAt"] = s.started_at;
    object["responseCount"] = 0;
    object["fileCount"] = 0;
    object["lockedFileCount"] = 0;
    return object;
  }

  static void count(Json& object, const Json& responses) {
    size_t response_count = 0;
    size_t file_count = 0;
    if (responses.is_array()) {
      response_count = responses.size();
      for (const auto& response : responses)
        if (response.is_object() && response.contains("files") && response["files"].is_array())
          file_count += response["files"].size();
    }
    object["responseCount"] = response_count;
    object["fileCount"] = file_count;
  }

  // Searches that have ended by now free their places, and queued ones take them, oldest
  // first; a search's timeout starts when it does.
  void run_queue() {
    int running = 0;
    for (const auto& id : order) {
      Search& s = searches.at(id);
      if (!s.running) continue;
      (void)observe(s);
      if (!s.end) ++running;
    }
    for (const auto& id : order) {
      if (running >= kRunningAtOnce) return;
      Search& s = searches.at(id);
      if (s.running || s.end) continue;
      s.running = true;
      s.started = Clock::now();
      s.last_response = s.started;
      s.started_at = now_text();
      ++running;
    }
  }

  // The reply text of a search as it stands; `advance` is true for a GET of the search
  // itself, which moves an ended search on to its save.
  std::string view(Search& s, bool with_responses, bool advance) const {
    if (auto forced = observe(s)) {
      Json object = base(s, *forced);
      if (with_responses) object["responses"] = Json::array();
      return object.dump();
    }
    const bool saved = s.end && (s.ended_at || (advance && s.end_seen));
    if (s.end && !saved) {
      if (advance) s.end_seen = true;
    } else if (s.end && !s.ended_at) {
      s.ended_at = now_text();
    }
    Json object = base(s, s.end.value_or("InProgress"));
    // Stopped before it ran: it found nothing.
    const Stream* stream = s.running ? stream_of(s) : nullptr;
    const Json streamed = stream ? stream->first(s.arrived) : Json::array();
    if (!saved) {
      // Counted as they come, listed only once saved.
      if (stream) count(object, streamed);
      if (with_responses) object["responses"] = Json::array();
      return object.dump();
    }
    object["endedAt"] = *s.ended_at;
    const Script* script = s.running ? script_of(s) : nullptr;
    const Json* given = s.running ? lookup(responses, s.id) : nullptr;
    const Json& shown = given    ? *given
                        : stream ? streamed
                        : script ? script->responses
                                 : Json::array();
    if (!given && script && script->responses_raw) {
      count(object, Json::parse(*script->responses_raw, nullptr, false));
      if (!with_responses) return object.dump();
      std::string text = object.dump();
      text.pop_back();  // the closing brace
      return text + ",\"responses\":" + *script->responses_raw + "}";
    }
    count(object, shown);
    if (with_responses) object["responses"] = shown;
    return object.dump();
  }
};

// A whole number in a request, when given; throws (400) when it is something else.
std::optional<long long> whole_number(const Json& body, const char* key) {
  if (!body.contains(key) || body[key].is_null()) return std::nullopt;
  if (!body[key].is_number_integer())
    throw std::invalid_argument(std::string(key) + " is not a whole number");
  return body[key].get<long long>();
}

// POST /api/v0/searches: one start at a time, refused before the login.
void add_search_start(Router& r, const std::shared_ptr<SearchState>& state, const Login& login) {
  r.post("/api/v0/searches", [state, &login](const Call& call, httplib::Response& res) {
    Json body = json_body(call.req);
    if (!body.is_object()) return reply_text(res, "search request must be an object", 400);
    const Json text = body.value("searchText", Json(nullptr));
    if (!text.is_string() ||
        text.get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
      return reply_text(res, "The SearchText field is required.", 400);
    const auto timeout = whole_number(body, "searchTimeout");
    if (timeout && *timeout < 5)
      return reply_text(res, "The field SearchTimeout must be at least 5.", 400);
    if (++state->posting > 1) {
      --state->posting;
      return reply_text(res, "Only one search can be started at a time", 429);
    }
    if (!login.logged_in()) {
      --state->posting;
      return reply_text(res, "The server connection is not logged in", 409);
    }
    std::this_thread::sleep_for(kPostTime);
    Search search;
    search.id =
        body.contains("id") && body["id"].is_string() ? body["id"].get<std::string>() : new_uuid();
    search.started_at = now_text();
    search.timeout_ms = timeout.value_or(15000);
    search.request = std::move(body);
    std::lock_guard lock(state->mutex);
    --state->posting;
    if (state->live(search.id)) return reply_text(res, "a search with this id exists", 409);
    std::erase(state->order, search.id);
    state->order.push_back(search.id);
    auto& stored = state->searches[search.id] = std::move(search);
    state->run_queue();
    reply_json_text(res, state->base(stored, stored.running ? "InProgress" : kQueued).dump());
  });
}

// The searches listed, polled, stopped and forgotten.
void add_search_reads(Router& r, const std::shared_ptr<SearchState>& state) {
  r.get("/api/v0/searches", [state](const Call&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->run_queue();
    Json all = Json::array();
    for (const auto& id : state->order)
      if (Search* s = state->live(id)) all.push_back(Json::parse(state->view(*s, false, false)));
    reply_json_text(res, all.dump());
  });

  r.get("/api/v0/searches/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->run_queue();
    Search* search = state->live(call.arg(0));
    if (!search) return reply_text(res, "search not found", 404);
    ++search->polls;
    if (search->running) ++search->running_polls;
    if (const std::string* reply = state->lookup(state->replies, search->id))
      return reply_json_text(res, *reply);
    if (const Script* script = state->script_of(*search);
        script && script->reply && search->running_polls > script->polls)
      return reply_json_text(res, *script->reply);
    const bool with_responses = call.req.get_param_value("includeResponses") == "true";
    reply_json_text(res, state->view(*search, with_responses, true));
  });

  r.put("/api/v0/searches/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->run_queue();
    Search* search = state->live(call.arg(0));
    if (!search) return reply_text(res, "search not found", 404);
    search->stopped = true;
    // What came before the stop is kept; nothing comes after it.
    (void)state->observe(*search);
    if (!search->end) end_search(*search, "Completed, Cancelled");
    // Its place goes to the next in the queue.
    state->run_queue();
    res.status = 200;
  });

  r.del("/api/v0/searches/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    Search* search = state->live(call.arg(0));
    if (!search) return reply_text(res, "search not found", 404);
    search->deleted = true;
    reply_no_content(res);
  });
}

// What a test makes a search answer (responses, states, replies, scripts, streams), and
// what the searches saw.
void add_search_controls(Router& r, const std::shared_ptr<SearchState>& state) {
  r.post("/control/search-responses/([^/]+)", [state](const Call& call, httplib::Response& res) {
    Json responses = json_body(call.req);
    std::lock_guard lock(state->mutex);
    state->responses[call.arg(0)] = std::move(responses);
    reply_no_content(res);
  });
  r.post("/control/search-state/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    if (call.req.body.empty())
      state->states.erase(call.arg(0));
    else
      state->states[call.arg(0)] = call.req.body;
    reply_no_content(res);
  });
  r.post("/control/search-reply/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->replies[call.arg(0)] = call.req.body;
    reply_no_content(res);
  });
  r.post("/control/search-script", [state](const Call& call, httplib::Response& res) {
    Json body = json_body(call.req);
    if (!body.is_object() || !body.contains("searchText") || !body["searchText"].is_string())
      return reply_text(res, "a script needs a searchText", 400);
    std::lock_guard lock(state->mutex);
    state->scripts[body["searchText"].get<std::string>()] = script_from(body);
    reply_no_content(res);
  });
  r.post("/control/search-stream", [state](const Call& call, httplib::Response& res) {
    Json body = json_body(call.req);
    if (!body.is_object() || !body.contains("searchText") || !body["searchText"].is_string())
      return reply_text(res, "a stream needs a searchText", 400);
    Stream stream;
    stream.every_ms = body.value("every", stream.every_ms);
    if (body.contains("count")) stream.count = body["count"].get<long long>();
    if (body.contains("response")) stream.response = body["response"];
    std::lock_guard lock(state->mutex);
    state->streams[body["searchText"].get<std::string>()] = std::move(stream);
    reply_no_content(res);
  });
  r.get("/control/searches", [state](const Call&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    Json all = Json::array();
    for (const auto& id : state->order) {
      const Search& s = state->searches.at(id);
      Json entry = Json::object();
      entry["id"] = s.id;
      entry["searchText"] = s.request.value("searchText", Json(nullptr));
      entry["polls"] = s.polls;
      entry["stopped"] = s.stopped;
      entry["deleted"] = s.deleted;
      all.push_back(std::move(entry));
    }
    reply_json_text(res, all.dump());
  });
}

}  // namespace

void add_search_routes(Context& ctx) {
  auto state = std::make_shared<SearchState>();
  add_search_start(ctx.router, state, ctx.shared.login);
  add_search_reads(ctx.router, state);
  add_search_controls(ctx.router, state);
}

}  // namespace cv::test::fake_slskd
