#pragma once
// A command's answer as the page receives it, written from the answer's type: a listed record
// by its list (record_json.hpp), a list or optional of one, a number, text or flag, a tuple
// as a JSON array of fixed length. The page's command map is made from the same types.

#include <concepts>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "cv/base/error.hpp"
#include "cv/base/json_writer.hpp"
#include "wire/record_json.hpp"

namespace corvane::wire {

// An answer already written by T's writer: a list too long to hold as records, its rows
// written into the text as they are read. The page's type is T's.
template <class T>
struct Written {
  std::string json;
};

// A document of the daemon's, passed on as it came (its members in byte order of their
// keys); the page's type is T, what the daemon sends.
template <class T>
struct Received {
  std::string json;
};

template <class T>
inline constexpr bool kIsText = false;
template <class T>
inline constexpr bool kIsText<Written<T>> = true;
template <class T>
inline constexpr bool kIsText<Received<T>> = true;

template <class T>
inline constexpr bool kIsTuple = false;
template <class... T>
inline constexpr bool kIsTuple<std::tuple<T...>> = true;

// A record whose writer may fail (and then writes nothing): the settings, whose paths must
// be valid UTF-8.
template <class T>
concept FallibleRecord = std::is_class_v<T> && requires(cv::json::Writer& w, const T& v) {
  { JsonWriter<T>::write(w, v) } -> std::same_as<cv::Status>;
};

// The answer's JSON, or the writer's failure.
template <class T>
cv::Status write_answer(cv::json::Writer& w, const T& v) {
  if constexpr (kIsText<T>) {
    w.raw(v.json);
  } else if constexpr (kIsTuple<T>) {
    w.begin_array();
    std::apply([&](const auto&... element) { (write_value(w, element), ...); }, v);
    w.end_array();
  } else if constexpr (FallibleRecord<T>) {
    return JsonWriter<T>::write(w, v);
  } else {
    write_value(w, v);
  }
  return {};
}

}  // namespace corvane::wire
