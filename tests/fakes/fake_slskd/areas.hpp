#pragma once
// The areas of the fake daemon's API. Each add_*_routes() registers the REST routes of one
// area together with the /control/ routes that steer it, and keeps that area's state to
// itself (captured by its handlers). What more than one area sees (the event log, the joined
// rooms, the users that are offline, the share scan, the login) is in Shared. A new area is one
// more file and one more call in main.cpp.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "request_log.hpp"
#include "router.hpp"
#include "settings.hpp"
#include "startup.hpp"
#include "store.hpp"

namespace cv::test::fake_slskd {

// Names several areas look at, in the order they were added.
class NameSet {
 public:
  bool contains(const std::string& name) const;
  bool add(const std::string& name);  // false when it was there already
  bool remove(const std::string& name);
  void assign(std::vector<std::string> names);
  std::vector<std::string> list() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// The event log, kept in the app folder and never pruned (event_routes.cpp).
class EventLog {
 public:
  explicit EventLog(const Store& store);
  // Appends {id, timestamp, type, data} records in order; one save for them all.
  void append(std::vector<Json> records);
  struct Page {
    std::string records;  // a JSON array, newest (by time stamp) first
    std::size_t total = 0;
  };
  Page page(std::size_t offset, std::size_t limit) const;
  void clear();

 private:
  void index(std::string stamp);

  const Store& store_;
  mutable std::mutex mutex_;
  // Oldest first, each written out once: the log only grows, and a save per event must not
  // write every event out again.
  std::vector<std::string> records_;
  // Each record's time stamp, and the records in the order the daemon lists them: by time
  // stamp, then as added.
  std::vector<std::string> stamps_;
  std::vector<std::size_t> by_stamp_;
};

// One event record; `data` is the document the record carries as text.
Json event_record(const std::string& type, const Json& data,
                  std::optional<std::string> id = std::nullopt,
                  std::optional<std::string> timestamp = std::nullopt);
// A line said in a room, as the daemon records every room line: its fields under `message`,
// "direction" "Out" whoever said it, and no mark of the user's own lines.
Json room_line_event(const std::string& room, const std::string& username,
                     const std::string& message, std::optional<std::string> id = std::nullopt,
                     std::optional<std::string> timestamp = std::nullopt);

// The share scan and its record in the app folder (share_routes.cpp).
class ShareScan {
 public:
  ShareScan(const Store& store, RequestLog& log, std::vector<Share> shares, int scan_ms);
  // No finished scan, a different share list, or an interrupted scan.
  bool needed() const;
  // Scans now, blocking; used before the web server listens.
  void run();
  // Starts a scan of the shares now listed on a thread of its own; false when one runs.
  bool start();
  // A changed share list read from slskd.yml while running: shared only after the next scan,
  // which is pending until then.
  void change(std::vector<Share> shares);
  // {"scanning", "scanPending", "directories", "files"} as the application state shows them.
  Json state() const;

 private:
  std::vector<Share> begin();
  void finish(const std::vector<Share>& scanned);
  const Store& store_;
  RequestLog& log_;
  std::vector<Share> shares_;
  const int scan_ms_;
  mutable std::mutex mutex_;
  Json record_;  // {"state": "scanning" | "finished", "shares", "directories", "files"}
  bool scanning_ = false;
  bool pending_ = false;
};

// The login to the Soulseek server (login.cpp). The daemon answers /health before it has
// logged in; until then a new search is answered 409 and room and conversation commands 500.
class Login {
 public:
  explicit Login(const std::vector<std::function<void()>>& hooks) : hooks_(hooks) {}
  bool logged_in() const;
  // Runs the login hooks, then counts as logged in; false when it was already.
  bool log_in();
  // Logs in `delay` after now on a thread of its own; a negative delay waits for log_in().
  void log_in_after(std::chrono::milliseconds delay);
  // The connection dropped (a changed account reconnects): refused again until the next login.
  void log_out();

 private:
  const std::vector<std::function<void()>>& hooks_;
  mutable std::mutex mutex_;
  bool logging_in_ = false;
  bool logged_in_ = false;
};

// The answer of a room or conversation command before the login: 500, the reason as a JSON
// string. Answers false when logged in, having answered nothing.
bool refuse_before_login(const Login& login, httplib::Response& res);

struct Shared {
  EventLog events;
  NameSet joined_rooms;   // not kept: a restarted daemon has joined no room
  NameSet offline_users;  // set by POST /control/users/offline
  ShareScan shares;
  Login login;
};

struct Context {
  Router& router;
  RequestLog& log;
  const CommandLine& command_line;
  const Scenario& scenario;
  const Settings& settings;
  const Store& store;
  Shared& shared;
  // Run at the login (Login, a delay after the web server listens), once, before anything
  // sees the daemon logged in.
  std::vector<std::function<void()>>& on_login;
};

void add_server_routes(Context& ctx);    // /health, server, application, version
void add_share_routes(Context& ctx);     // share scans
void add_event_routes(Context& ctx);     // the event log
void add_search_routes(Context& ctx);    // searches
void add_transfer_routes(Context& ctx);  // downloads, uploads
void add_user_routes(Context& ctx);      // browsing, presence
void add_chat_routes(Context& ctx);      // conversations, injected lines
void add_room_routes(Context& ctx);      // room directory, joins, room users, room lines
void add_control_routes(Context& ctx);   // request log, info, faults, exit

// Ends the process at once, after a last log line; used for SIGTERM and /control/exit.
[[noreturn]] void exit_daemon(RequestLog& log, int code, const std::string& reason);

// A JSON document injected by a test and served byte for byte as given; the API's own
// changes (an enqueue, a removal) parse it, change it and store the result. `saved`, when
// given, sees every new text while the document is still locked, so a file it writes never
// goes back to an older one.
class RawJson {
 public:
  explicit RawJson(std::string text, std::function<void(const std::string&)> saved = {})
      : text_(std::move(text)), saved_(std::move(saved)) {}
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    if (saved_) saved_(text_);
  }
  // Runs `change` on the parsed document (an empty array when it is not valid JSON) and
  // stores the outcome; answers what `change` answers.
  template <typename F>
  auto update(F&& change) {
    std::lock_guard lock(mutex_);
    Json doc = Json::parse(text_, nullptr, false);
    if (doc.is_discarded()) doc = Json::array();
    auto result = change(doc);
    text_ = doc.dump();
    if (saved_) saved_(text_);
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::function<void(const std::string&)> saved_;
};

// The request body as JSON; throws (the router answers 400) when it is none.
Json json_body(const httplib::Request& req);
// A version-4 UUID text, as the daemon names searches, transfers and events.
std::string new_uuid();
// Whether `text` reads as a GUID ("d", "n", "b" or "p" form, any case).
bool is_guid(const std::string& text);
// The current UTC time as the daemon stores it: seven fraction digits and no zone
// ("2026-12-16T12:39:31.1234567").
std::string now_text();
// A query parameter as a count; absent or unreadable gives the fallback.
std::size_t count_param(const httplib::Request& req, const char* name, std::size_t fallback);
// A list of names sent by a test: a JSON array of strings.
std::vector<std::string> name_list(const Json& body);

}  // namespace cv::test::fake_slskd
