#pragma once
// The JSON writer of a listed record (see cv/core/records/record.hpp): its fields, in the
// order listed, as one object.

#include <filesystem>
#include <string>
#include <type_traits>

#include "cv/base/json_writer.hpp"
#include "cv/core/records/record.hpp"

namespace corvane::wire {

// How a listed record is sent; CV_RECORD_JSON makes one from its list.
template <class T>
struct JsonWriter;

// How an enum is sent: `static std::string_view text(T)`, one specialisation per enum.
template <class T>
struct EnumText;

// A value as the JSON writer sends it; a listed record as its JsonWriter writes it.
template <class T>
void write_value(cv::json::Writer& w, const T& v) {
  if constexpr (cv::core::records::kIsOptional<T>) {
    if (v)
      write_value(w, *v);
    else
      w.null();
  } else if constexpr (cv::core::records::kIsList<T>) {
    w.begin_array();
    for (const auto& entry : v) write_value(w, entry);
    w.end_array();
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    w.value(v.native());
  } else if constexpr (std::is_enum_v<T>) {
    w.value(EnumText<T>::text(v));
  } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
    JsonWriter<T>::write(w, v);
  } else {
    w.value(v);
  }
}

}  // namespace corvane::wire

// One key and value of `r`, for CV_RECORD_WRITE_FIELDS.
#define CV_RECORD_WRITE_FIELD(member, type, json_key, ...) \
  w.key(json_key);                                         \
  ::corvane::wire::write_value(w, r.member);
// Every field of `r` into an object already begun on `w`.
#define CV_RECORD_WRITE_FIELDS(LIST) LIST(CV_RECORD_WRITE_FIELD)

// The listed type is the member's own: a struct the list does not make cannot drift from it.
#define CV_RECORD_CHECK_FIELD(member, type, json_key, ...) \
  static_assert(std::is_same_v<decltype(r.member), type>,  \
                "the member " #member " is not listed so");

// The JsonWriter of `Type`: its listed fields, in order, as one object. At namespace scope
// outside any other namespace than corvane::wire's enclosing ones.
#define CV_RECORD_JSON(Type, LIST)                            \
  template <>                                                 \
  struct corvane::wire::JsonWriter<Type> {                    \
    static void write(::cv::json::Writer& w, const Type& r) { \
      LIST(CV_RECORD_CHECK_FIELD)                             \
      w.begin_object();                                       \
      CV_RECORD_WRITE_FIELDS(LIST)                            \
      w.end_object();                                         \
    }                                                         \
  };
