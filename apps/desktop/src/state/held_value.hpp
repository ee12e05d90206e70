#pragma once
// The maker of a held value, for the one source of a subsystem that instantiates it beside the
// type it holds: CV_HELD_MADE_HERE(T); at global scope, where T is complete.

#include "state/held.hpp"

namespace corvane {

template <class T>
Held<T> make_held() {
  return Held<T>(new T(), [](T* value) { delete value; });
}

}  // namespace corvane

#define CV_HELD_MADE_HERE(...) template corvane::Held<__VA_ARGS__> corvane::make_held<__VA_ARGS__>()
