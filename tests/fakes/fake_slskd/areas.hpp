#pragma once
// The areas of the fake daemon's API. Each add_*_routes() registers the REST routes of one
// area together with the /control/ routes that steer it, and keeps that area's state to
// itself (captured by its handlers). What more than one area sees (the event log, the joined
// rooms, the users that are offline, the share scan, the login, the download folders) is in
// Shared. A new area is one more file and one more call in main.cpp.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "login.hpp"
#include "request_log.hpp"
#include "router.hpp"
#include "settings.hpp"
#include "share_scan.hpp"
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

// The download and incomplete folders as the daemon reads them at each download: a change in
// slskd.yml counts from the next one, though the daemon marks it "requires restart".
class Folders {
 public:
  Folders(std::string downloads, std::string incomplete)
      : downloads_(std::move(downloads)), incomplete_(std::move(incomplete)) {}
  void set(std::string downloads, std::string incomplete) {
    std::lock_guard lock(mutex_);
    downloads_ = std::move(downloads);
    incomplete_ = std::move(incomplete);
  }
  std::string downloads() const {
    std::lock_guard lock(mutex_);
    return downloads_;
  }
  std::string incomplete() const {
    std::lock_guard lock(mutex_);
    return incomplete_;
  }

 private:
  mutable std::mutex mutex_;
  std::string downloads_;
  std::string incomplete_;
};

struct Shared {
  EventLog events;
  NameSet joined_rooms;   // not kept: a restarted daemon has joined no room
  NameSet offline_users;  // set by POST /control/users/offline
  ShareScan shares;
  Login login;
  Folders folders;
  // A setting that only a start reads changed in slskd.yml (config_watch.cpp).
  std::atomic<bool> pending_restart{false};
};

struct Context {
  Router& router;
  RequestLog& log;
  const CommandLine& command_line;
  const Scenario& scenario;
  const Settings& settings;
  const Store& store;
  Shared& shared;
  // Run at every login (Login), before anything sees the daemon logged in.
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
