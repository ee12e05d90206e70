#pragma once
// A member of AppState whose type belongs to a subsystem: AppState names the type without
// including it, and the wiring, which sees every subsystem, makes the value
// (app/app_state.cpp). Never null once AppState is built.

#include <memory>
#include <utility>

namespace corvane {

template <class T>
class Held {
 public:
  Held() = default;
  explicit Held(std::unique_ptr<T> value) : value_(std::move(value)) {}

  T* operator->() const { return value_.get(); }
  T& operator*() const { return *value_; }
  // A held Locked value's lock, as the Locked value itself gives it.
  auto lock() const { return value_->lock(); }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace corvane
