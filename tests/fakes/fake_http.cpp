/*
 * Answers HTTP requests in tests from a table of routes that can change while the server runs. The
 * constructor binds the port, starts the serving thread and returns once the loop is running; the
 * destructor stops the loop and joins the thread. Each request goes through dispatch, which logs
 * it, picks a route and runs its handler. One mutex guards the routes and the log, which the test
 * and the server's threads share.
 */
#include "fakes/fake_http.hpp"

#include <chrono>
#include <regex>
#include <stdexcept>

namespace cv::test {

struct FakeHttpServer::Route {
  std::string method;
  std::regex pattern;
  Handler handler;
};

FakeHttpServer::FakeHttpServer() {
  // One catch-all per method feeds our own table, so routes can be added at any
  // time and every request is logged, matched or not.
  auto all = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  server_.Get(".*", all);
  server_.Post(".*", all);
  server_.Put(".*", all);
  server_.Patch(".*", all);
  server_.Delete(".*", all);
  server_.Options(".*", all);

  port_ = server_.bind_to_any_port("127.0.0.1");
  // Thrown before the thread starts, so there is nothing to join.
  if (port_ <= 0) throw std::runtime_error("fake HTTP server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() is a no-op until the loop runs, so the destructor could hang without this.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeHttpServer::on(const std::string& method, const std::string& pattern, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{method, std::regex(pattern), std::move(handler)});
}

void FakeHttpServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  Handler handler;
  // A copy, because the request is const and the match groups must be filled in. The groups point
  // into the path they were matched on, so the copy's own path is used.
  httplib::Request matched = req;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(
        RecordedRequest{req.method, req.path, req.target, req.params, req.headers, req.body});
    // HEAD is answered by GET routes, while the log keeps the method as sent.
    const std::string& method = req.method == "HEAD" ? std::string("GET") : req.method;
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (it->method == method && std::regex_match(matched.path, matched.matches, it->pattern)) {
        handler = it->handler;
        break;
      }
    }
  }
  if (!handler) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  // Runs after the lock is released, so a handler may call on() or requests() without a deadlock.
  handler(matched, res);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

size_t FakeHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace cv::test
