/*
 * Takes in requests through catch-all handlers and passes them to dispatch, where each step can
 * end the request: first the key check, then an injected fault, then the lookup of a route. Paths
 * under /control/ skip both recording and faults, so a test can still clear a fault whose pattern
 * matches everything. One mutex guards the routes, the overrides and the pending after-reply
 * actions, and it is held only while those tables are read or changed. The reply and decoding
 * helpers at the end keep no state.
 */
#include "router.hpp"

#include <algorithm>

namespace cv::test::fake_slskd {

Router::Router(RequestLog& log, std::vector<std::string> api_keys)
    : log_(log), api_keys_(std::move(api_keys)) {}

void Router::on(const std::string& method, const std::string& pattern, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{method, std::regex(pattern), std::move(handler)});
}

void Router::add_override(Override o) {
  std::lock_guard lock(mutex_);
  overrides_.push_back(std::move(o));
}

void Router::clear_overrides() {
  std::lock_guard lock(mutex_);
  overrides_.clear();
}

void Router::after_reply(const httplib::Request& req, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  // The address serves only as a key: the logger compares it with the request it is given and
  // never reads through it.
  after_reply_.emplace_back(&req, std::move(action));
}

void Router::attach(httplib::Server& server) {
  // One catch-all per method feeds our own table: routes see the raw path, and nothing
  // reaches httplib's own matching.
  auto all = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  server.Get(".*", all);
  server.Post(".*", all);
  server.Put(".*", all);
  server.Patch(".*", all);
  server.Delete(".*", all);
  server.Options(".*", all);
  // httplib calls its logger once the reply has been written out.
  server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
    std::function<void()> action;
    {
      std::lock_guard lock(mutex_);
      for (auto it = after_reply_.begin(); it != after_reply_.end(); ++it) {
        if (it->first == &req) {
          action = std::move(it->second);
          after_reply_.erase(it);
          break;
        }
      }
    }
    // Runs after the lock is released, so an action that calls back into the router does not
    // deadlock on mutex_.
    if (action) action();
  });
}

void Router::dispatch(const httplib::Request& req, httplib::Response& res) {
  const std::string path = raw_path(req);
  const bool control = path.starts_with("/control/");
  if (!control) log_.record(req);

  // The key is checked before the overrides, so a request without a valid one gets 401 even when a
  // fault matches its path.
  if (path.starts_with("/api/") &&
      std::ranges::find(api_keys_, req.get_header_value("x-api-key")) == api_keys_.end()) {
    reply_text(res, "Unauthorized", 401);
    return;
  }
  const std::string method = req.method == "HEAD" ? std::string("GET") : req.method;
  if (!control && apply_override(method, path, res)) return;

  Handler handler;
  std::smatch match;
  {
    std::lock_guard lock(mutex_);
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (it->method == method && std::regex_match(path, match, it->pattern)) {
        // Copied so that it runs without mutex_; a handler that calls after_reply or add_override
        // would otherwise lock the same mutex twice.
        handler = it->handler;
        break;
      }
    }
  }
  if (!handler) {
    reply_text(res, "Not Found", 404);
    return;
  }
  Call call{req, {}};
  // Group 0 is the whole path, so arguments start at 1. The groups point into `path`, which must
  // outlive `match`.
  for (size_t i = 1; i < match.size(); ++i) call.args.push_back(percent_decode(match[i].str()));
  try {
    handler(call, res);
  } catch (const std::exception& e) {
    // A malformed control or API body is the caller's mistake; say so instead of dying.
    reply_text(res, std::string("bad request: ") + e.what(), 400);
  }
}

bool Router::apply_override(const std::string& method, const std::string& path,
                            httplib::Response& res) {
  std::lock_guard lock(mutex_);
  for (auto it = overrides_.rbegin(); it != overrides_.rend(); ++it) {
    if ((!it->method.empty() && it->method != method) || !std::regex_match(path, it->path))
      continue;
    res.status = it->status;
    if (!it->body.empty() || !it->content_type.empty())
      res.set_content(it->body, it->content_type.empty() ? "text/plain" : it->content_type);
    // With times 2, the first match leaves 1 and the second leaves 0 and erases the entry. A
    // reverse iterator's base is one element further on, hence the step before converting.
    if (it->times && --*it->times <= 0) overrides_.erase(std::next(it).base());
    return true;
  }
  return false;
}

void reply_json_text(httplib::Response& res, const std::string& text, int status) {
  res.status = status;
  res.set_content(text, "application/json; charset=utf-8");
}

void reply_text(httplib::Response& res, const std::string& text, int status) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

void reply_no_content(httplib::Response& res) {
  res.status = 204;
}

std::string percent_decode(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "%2F" gives 2 * 16 + 15 = 47, a slash. A percent sign without two hex digits after it is
    // kept as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]);
      int lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string raw_path(const httplib::Request& req) {
  // Without a '?', find gives npos and substr returns the whole target.
  return req.target.substr(0, req.target.find('?'));
}

}  // namespace cv::test::fake_slskd
