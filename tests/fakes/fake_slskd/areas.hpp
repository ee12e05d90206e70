#pragma once
// The areas of the fake daemon's API. Each add_*_routes() registers the REST routes of one
// area together with the /control/ routes that steer it, and keeps that area's state to
// itself (captured by its handlers). A new area is one more file and one more call in
// main.cpp.

#include <mutex>
#include <string>

#include "request_log.hpp"
#include "router.hpp"
#include "startup.hpp"

namespace cv::test::fake_slskd {

struct Context {
  Router& router;
  RequestLog& log;
  const CommandLine& command_line;
  const Scenario& scenario;
  const DaemonConfig& config;
};

void add_server_routes(Context& ctx);    // /health, server, version
void add_search_routes(Context& ctx);    // searches
void add_transfer_routes(Context& ctx);  // downloads, uploads
void add_user_routes(Context& ctx);      // browsing
void add_chat_routes(Context& ctx);      // conversations
void add_room_routes(Context& ctx);      // room directory, joins, room users
void add_control_routes(Context& ctx);   // request log, info, faults, exit

// Ends the process at once, after a last log line; used for SIGTERM and /control/exit.
[[noreturn]] void exit_daemon(RequestLog& log, int code, const std::string& reason);

// A JSON document injected by a test and served byte for byte as given; the API's own
// changes (an enqueue, a removal) parse it, change it and store the result.
class RawJson {
 public:
  explicit RawJson(std::string text) : text_(std::move(text)) {}
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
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
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The request body as JSON; throws (the router answers 400) when it is none.
Json json_body(const httplib::Request& req);
// A version-4 UUID text, as the daemon names searches and transfers.
std::string new_uuid();
// The current UTC time as the daemon writes it ("2024-05-01T12:00:00.000Z").
std::string now_text();

}  // namespace cv::test::fake_slskd
