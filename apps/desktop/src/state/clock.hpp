#pragma once
// The wall clock every "now" of the application reads. Tests put a clock of their own in its
// place, so what depends on time is checked at the instant it names.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace corvane {

class Clock {
 public:
  // Milliseconds since the Unix epoch; 0 before it.
  using Source = std::function<std::int64_t()>;

  std::int64_t unix_ms() const {
    {
      std::lock_guard lock(mutex_);
      if (source_) return clamp(source_());
    }
    return clamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count());
  }
  std::int64_t unix_seconds() const { return unix_ms() / 1000; }

  // An empty source brings the system clock back.
  void set(Source source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
  }

 private:
  static std::int64_t clamp(std::int64_t ms) { return ms < 0 ? 0 : ms; }

  mutable std::mutex mutex_;
  Source source_;
};

}  // namespace corvane
