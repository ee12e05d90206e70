/*
 * The value is reached through a Guard, which holds the mutex for its whole lifetime; in
 * lock()->f() that lasts until the end of the full expression.
 */
#pragma once
// A value behind its own plain mutual-exclusion lock.

#include <mutex>
#include <utility>

namespace corvane {

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  class Guard {
   public:
    explicit Guard(Locked& owner) : lock_(owner.mutex_), value_(owner.value_) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  // A thread that already holds a Guard must not call this again: std::mutex is not recursive.
  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace corvane
