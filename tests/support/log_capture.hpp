#pragma once
// The log lines written while a test runs: the capture takes the log's sink for its lifetime.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/log.hpp"

namespace cv::test {

class LogCapture {
 public:
  LogCapture() { cv::log::set_sink(&LogCapture::sink, this); }
  ~LogCapture() { cv::log::set_sink(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // How many lines hold `text`.
  std::size_t count(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  static void sink(std::string_view line, void* self) {
    auto* me = static_cast<LogCapture*>(self);
    std::lock_guard lock(me->mutex_);
    me->lines_.emplace_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace cv::test
