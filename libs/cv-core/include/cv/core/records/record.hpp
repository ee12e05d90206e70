#pragma once
// The records the page receives, each listed once as its fields. A list is a macro
// LIST(X) that calls X(member, type, key, ...) for each field in the order sent: `member`
// is the C++ member, `type` what it holds (std::optional exactly where the value may be
// null), `key` the JSON key. Some lists add columns after the key (the settings do); a
// consumer that does not read them takes them as `...`.
//
// From a list come the struct's members (CV_RECORD_MEMBER), the JSON writer
// (write_record_fields), the field table the tests read (CV_RECORD_FIELD_ENTRY), and the
// page's TypeScript interface, which tools/record-types writes into the user interface.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cv/base/json_writer.hpp"

namespace cv::core::records {

// One field as the page sees it: its key and whether its value may be null.
struct RecordField {
  std::string_view key;
  bool nullable = false;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;

// How a listed record is sent; CV_RECORD_JSON makes one from its list.
template <class T>
struct JsonWriter;

// A value as the JSON writer sends it; a listed record as its JsonWriter writes it.
template <class T>
void write_value(json::Writer& w, const T& v) {
  if constexpr (kIsOptional<T>) {
    if (v)
      write_value(w, *v);
    else
      w.null();
  } else if constexpr (kIsList<T>) {
    w.begin_array();
    for (const auto& entry : v) write_value(w, entry);
    w.end_array();
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    w.value(v.native());
  } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
    JsonWriter<T>::write(w, v);
  } else {
    w.value(v);
  }
}

}  // namespace cv::core::records

// `type member{};` for a struct made from a list.
#define CV_RECORD_MEMBER(member, type, key, ...) type member{};
// `{key, nullable},` for a std::to_array<RecordField> of a list.
#define CV_RECORD_FIELD_ENTRY(member, type, key, ...) {key, ::cv::core::records::kIsOptional<type>},
// One key and value of `r`, for write_record_fields.
#define CV_RECORD_WRITE_FIELD(member, type, json_key, ...) \
  w.key(json_key);                                         \
  ::cv::core::records::write_value(w, r.member);
// Every field of `r` into an object already begun on `w`.
#define CV_RECORD_WRITE_FIELDS(LIST) LIST(CV_RECORD_WRITE_FIELD)

// The JsonWriter of `Type`: its listed fields, in order, as one object. At namespace scope
// outside any other namespace than cv::core::records' enclosing ones.
#define CV_RECORD_JSON(Type, LIST)                            \
  template <>                                                 \
  struct cv::core::records::JsonWriter<Type> {                \
    static void write(::cv::json::Writer& w, const Type& r) { \
      w.begin_object();                                       \
      CV_RECORD_WRITE_FIELDS(LIST)                            \
      w.end_object();                                         \
    }                                                         \
  };
