// The event log: what the daemon saw happen, newest first, kept in the app folder
// (events.log, one record a line, added at its end as the daemon's database adds rows) and
// never pruned, so a poller that starts anew sees old events again. A line cut short by a
// kill is passed over at the next start.
// Records are {id (GUID text), timestamp, type, data (a JSON document as text)}; chat lines
// are added by chat_routes.cpp and room_routes.cpp.
//
// GET /api/v0/events?offset=N&limit=M (default limit 100): a page, newest first by time stamp
// (as the daemon orders its records: one stamped ahead of the clock stays on top, and events
// stamped alike come as added), with the whole count in X-Total-Count; offset counts back from
// the newest.
//
// Control: DELETE /control/events empties the log (204). POST /control/events/count
// {"skew": n} makes X-Total-Count say n more (or fewer) than the log holds, never below 0,
// until the next start (204).

#include <algorithm>
#include <atomic>
#include <memory>

#include "areas.hpp"

namespace cv::test::fake_slskd {

namespace {
constexpr const char* kFile = "events.log";
}  // namespace

EventLog::EventLog(const Store& store) : store_(store) {
  const std::string saved = store.load_text(kFile);
  std::size_t start = 0;
  while (start < saved.size()) {
    std::size_t end = saved.find('\n', start);
    if (end == std::string::npos) break;  // the last line, cut short
    std::string line = saved.substr(start, end - start);
    Json record = Json::parse(line, nullptr, false);
    if (record.is_object()) {
      records_.push_back(std::move(line));
      index(record.value("timestamp", std::string()));
    }
    start = end + 1;
  }
}

void EventLog::index(std::string stamp) {
  // After every record stamped the same or earlier: one added later is listed above.
  const auto at =
      std::upper_bound(by_stamp_.begin(), by_stamp_.end(), stamp,
                       [&](const std::string& s, std::size_t i) { return s < stamps_[i]; });
  by_stamp_.insert(at, stamps_.size());
  stamps_.push_back(std::move(stamp));
}

void EventLog::append(std::vector<Json> records) {
  std::lock_guard lock(mutex_);
  std::string added;
  for (const Json& record : records) {
    records_.push_back(record.dump(-1, ' ', false, Json::error_handler_t::replace));
    added += records_.back() + '\n';
    index(record.value("timestamp", std::string()));
  }
  store_.append_text(kFile, added);
}

EventLog::Page EventLog::page(std::size_t offset, std::size_t limit) const {
  std::lock_guard lock(mutex_);
  Page page{"[", records_.size()};
  const std::size_t n = records_.size();
  for (std::size_t i = offset, taken = 0; i < n && taken < limit; ++i, ++taken) {
    if (taken > 0) page.records += ',';
    page.records += records_[by_stamp_[n - 1 - i]];
  }
  page.records += ']';
  return page;
}

void EventLog::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
  stamps_.clear();
  by_stamp_.clear();
  store_.save_text(kFile, "");
}

Json event_record(const std::string& type, const Json& data, std::optional<std::string> id,
                  std::optional<std::string> timestamp) {
  Json record = Json::object();
  record["id"] = id ? *id : new_uuid();
  record["timestamp"] = timestamp ? *timestamp : now_text();
  record["type"] = type;
  record["data"] = data.is_string() ? data : Json(data.dump());
  return record;
}

Json room_line_event(const std::string& room, const std::string& username,
                     const std::string& message, std::optional<std::string> id,
                     std::optional<std::string> timestamp) {
  const std::string when = timestamp ? *timestamp : now_text();
  Json line = Json::object();
  line["timestamp"] = when;
  line["username"] = username;
  line["message"] = message;
  line["roomName"] = room;
  line["direction"] = "Out";
  Json data = Json::object();
  data["version"] = 1;
  data["message"] = std::move(line);
  return event_record("RoomMessageReceived", data, std::move(id), when);
}

void add_event_routes(Context& ctx) {
  EventLog& events = ctx.shared.events;
  Router& r = ctx.router;

  auto skew = std::make_shared<std::atomic<long long>>(0);
  r.get("/api/v0/events", [&events, skew](const Call& call, httplib::Response& res) {
    auto page =
        events.page(count_param(call.req, "offset", 0), count_param(call.req, "limit", 100));
    const long long told = static_cast<long long>(page.total) + skew->load();
    res.set_header("X-Total-Count", std::to_string(std::max(0LL, told)));
    reply_json_text(res, page.records);
  });
  r.post("/control/events/count", [skew](const Call& call, httplib::Response& res) {
    Json body = json_body(call.req);
    if (!body.is_object() || !body.contains("skew") || !body["skew"].is_number_integer())
      return reply_text(res, "expected {\"skew\": n}", 400);
    skew->store(body["skew"].get<long long>());
    reply_no_content(res);
  });
  r.del("/control/events", [&events](const Call&, httplib::Response& res) {
    events.clear();
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
