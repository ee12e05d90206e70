#pragma once
// A member of AppState whose type belongs to a subsystem: AppState names the type without
// including it, and the subsystem that defines the type makes the value (make_held, from
// state/held_value.hpp, instantiated beside the type), so AppState's own source includes no
// subsystem. Never null once AppState is built.

#include <memory>
#include <utility>

namespace corvane {

template <class T>
class Held {
 public:
  // Set by the maker, where T is complete: dropping needs no sight of T.
  using Drop = void (*)(T*);

  Held(T* value, Drop drop) : value_(value, drop) {}

  T* operator->() const { return value_.get(); }
  T& operator*() const { return *value_; }
  // A held Locked value's lock, as the Locked value itself gives it.
  auto lock() const { return value_->lock(); }

 private:
  std::unique_ptr<T, Drop> value_;
};

// A new value of T, made by the source that defines T (state/held_value.hpp).
template <class T>
Held<T> make_held();

}  // namespace corvane
