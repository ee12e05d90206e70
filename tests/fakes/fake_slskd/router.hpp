#pragma once
// The fake daemon's request handling: one dispatcher in front of cpp-httplib that records
// every request, checks the API key on /api/*, applies injected faults and then runs the
// route that matches. Each area of the API adds its routes in a file of its own.
//
// Control (no key, not recorded; control_routes.cpp):
//   POST /control/override {"method": "GET" (empty or absent: any), "path": a regex over the
//       raw path, "status": 500, "body": "...", "content_type": "...", "times": n (absent:
//       until cleared)}: matching API requests answer that instead of running (204)
//   DELETE /control/override   clears them (204)

#include <httplib.h>

#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "request_log.hpp"

namespace cv::test::fake_slskd {

// One matched request. `args` are the pattern's groups, percent-decoded one by one, so a
// user name sent as "AC%2FDC" arrives as "AC/DC" (httplib decodes the path as a whole,
// which would split it).
struct Call {
  const httplib::Request& req;
  std::vector<std::string> args;

  const std::string& arg(size_t i) const { return args.at(i); }
  bool has_header(const std::string& name) const { return req.has_header(name); }
};

using Handler = std::function<void(const Call&, httplib::Response&)>;

// A fault set through /control/override: requests whose method and raw path match answer
// the given status and body instead of running their route.
struct Override {
  std::string method;
  std::regex path;
  int status = 500;
  std::string body;
  std::string content_type;
  std::optional<int> times;  // none: every matching request
};

class Router {
 public:
  // A request to /api/* must carry one of `api_keys` in X-API-Key.
  Router(RequestLog& log, std::vector<std::string> api_keys);

  // `pattern` is a regular expression over the raw path (no query), whole match. The
  // latest route that matches wins, so an area can refine an earlier one.
  void on(const std::string& method, const std::string& pattern, Handler handler);
  void get(const std::string& pattern, Handler h) { on("GET", pattern, std::move(h)); }
  void post(const std::string& pattern, Handler h) { on("POST", pattern, std::move(h)); }
  void put(const std::string& pattern, Handler h) { on("PUT", pattern, std::move(h)); }
  void del(const std::string& pattern, Handler h) { on("DELETE", pattern, std::move(h)); }

  void add_override(Override o);
  void clear_overrides();

  // Runs `action` once the answer to the current request has been written; used to exit
  // only after the caller got its reply.
  void after_reply(const httplib::Request& req, std::function<void()> action);

  // Installs the dispatcher on `server`.
  void attach(httplib::Server& server);

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  void dispatch(const httplib::Request& req, httplib::Response& res);
  bool apply_override(const std::string& method, const std::string& path, httplib::Response& res);

  RequestLog& log_;
  std::vector<std::string> api_keys_;
  std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<Override> overrides_;
  std::vector<std::pair<const httplib::Request*, std::function<void()>>> after_reply_;
};

// Small reply helpers shared by the areas.
void reply_json_text(httplib::Response& res, const std::string& text, int status = 200);
void reply_text(httplib::Response& res, const std::string& text, int status);
void reply_no_content(httplib::Response& res);
std::string percent_decode(const std::string& text);
std::string raw_path(const httplib::Request& req);

}  // namespace cv::test::fake_slskd
