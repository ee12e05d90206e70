#pragma once
// An HTTP server on 127.0.0.1 for tests: listens on a port the system picks, serves
// on its own thread from construction to destruction, and records every request.

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cv::test {

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent, query included
  httplib::Params params;
  httplib::Headers headers;  // names compare case-insensitively
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class FakeHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base_url() + path; }

  // Routes: `pattern` is a regular expression matched against the whole path; the
  // handler sees its groups in req.matches. Safe to call while serving; the latest
  // route that matches wins, so a test can override an earlier one. Unmatched
  // requests answer 404.
  void on(const std::string& method, const std::string& pattern, Handler handler);
  void get(const std::string& pattern, Handler handler) { on("GET", pattern, std::move(handler)); }
  void post(const std::string& pattern, Handler handler) {
    on("POST", pattern, std::move(handler));
  }
  void put(const std::string& pattern, Handler handler) { on("PUT", pattern, std::move(handler)); }
  void del(const std::string& pattern, Handler handler) {
    on("DELETE", pattern, std::move(handler));
  }

  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  void clear_requests();

  // For server settings only (time-outs, keep-alive); routes go through on().
  httplib::Server& server() { return server_; }

 private:
  struct Route;
  void dispatch(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<RecordedRequest> log_;
};

}  // namespace cv::test
