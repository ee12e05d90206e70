#include "request_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "write_all.hpp"

namespace cv::test::fake_slskd {
namespace {

// httplib adds the peer's and its own address as pseudo headers; the client sent none.
bool is_pseudo_header(const std::string& lower) {
  return lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" ||
         lower == "local_port";
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

RequestLog::RequestLog(const std::string& file_path) {
  if (!file_path.empty())
    fd_ = ::open(file_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

RequestLog::~RequestLog() {
  if (fd_ >= 0) ::close(fd_);
}

void RequestLog::start(Json info) {
  std::lock_guard lock(mutex_);
  start_ = Json::object();
  start_["kind"] = "start";
  for (auto& [key, value] : info.items()) start_[key] = value;
  write_line(start_);
}

void RequestLog::record(const httplib::Request& req) {
  // Header names are case-insensitive on the wire; they are kept lower-case so a reader
  // can look them up directly. Repeated headers are joined as HTTP allows.
  Json headers = Json::object();
  for (const auto& [name, value] : req.headers) {
    std::string key = lower(name);
    if (is_pseudo_header(key)) continue;
    if (headers.contains(key))
      headers[key] = headers[key].get<std::string>() + ", " + value;
    else
      headers[key] = value;
  }
  Json entry = Json::object();
  entry["kind"] = "request";
  entry["method"] = req.method;
  entry["target"] = req.target;
  entry["path"] = req.target.substr(0, req.target.find('?'));
  entry["headers"] = std::move(headers);
  entry["body"] = req.body;
  std::lock_guard lock(mutex_);
  write_line(entry);
  requests_.push_back(std::move(entry));
}

Json RequestLog::requests() const {
  std::lock_guard lock(mutex_);
  Json all = Json::array();
  for (const auto& entry : requests_) all.push_back(entry);
  return all;
}

void RequestLog::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void RequestLog::note(Json line) {
  std::lock_guard lock(mutex_);
  write_line(line);
}

void RequestLog::write_line(const Json& line) {
  if (fd_ < 0) return;
  // Bodies need not be UTF-8; replace rather than throw.
  (void)write_all(fd_, line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace cv::test::fake_slskd
