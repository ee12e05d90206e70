#pragma once
// The JSON writer of a listed record (see cv/core/records/record.hpp): its fields, in the
// order listed, as one object; or in ascending byte order of their keys, where the page
// receives a record as a generic document writes it.

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cv/base/json_writer.hpp"
#include "cv/core/records/record.hpp"

namespace corvane::wire {

// How a listed record is sent; CV_RECORD_JSON makes one from its list. It has
// `write(w, r)` for the listed order and `write_sorted(w, r)` for the byte order of the keys.
template <class T>
struct JsonWriter;

// How an enum is sent: `static std::string_view text(T)`, one specialisation per enum.
template <class T>
struct EnumText;

enum class KeyOrder { Listed, Bytes };

// A value whose records, its own and those within it, are written with their keys in byte
// order. The page's type is that of `value`.
template <class T>
struct KeySorted {
  T value{};
};

template <class T>
inline constexpr bool kIsKeySorted = false;
template <class T>
inline constexpr bool kIsKeySorted<KeySorted<T>> = true;

template <class T>
inline constexpr bool kIsVariant = false;
template <class... T>
inline constexpr bool kIsVariant<std::variant<T...>> = true;

// A value as the JSON writer sends it; a listed record as its JsonWriter writes it.
template <KeyOrder Order = KeyOrder::Listed, class T>
void write_value(cv::json::Writer& w, const T& v) {
  if constexpr (cv::core::records::kIsOptional<T>) {
    if (v)
      write_value<Order>(w, *v);
    else
      w.null();
  } else if constexpr (cv::core::records::kIsList<T>) {
    w.begin_array();
    for (const auto& entry : v) write_value<Order>(w, entry);
    w.end_array();
  } else if constexpr (kIsKeySorted<T>) {
    write_value<KeyOrder::Bytes>(w, v.value);
  } else if constexpr (kIsVariant<T>) {
    std::visit([&](const auto& kind) { write_value<Order>(w, kind); }, v);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    w.value(v.native());
  } else if constexpr (std::is_enum_v<T>) {
    w.value(EnumText<T>::text(v));
  } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
    if constexpr (Order == KeyOrder::Bytes)
      JsonWriter<T>::write_sorted(w, v);
    else
      JsonWriter<T>::write(w, v);
  } else {
    w.value(v);
  }
}

// One member: its key and value, or nothing for an Omittable that holds nothing.
template <KeyOrder Order = KeyOrder::Listed, class T>
void write_member(cv::json::Writer& w, std::string_view key, const T& v) {
  if constexpr (cv::core::records::kIsOmittable<T>) {
    if (!v) return;
    w.key(key);
    write_value<Order>(w, *v);
  } else {
    w.key(key);
    write_value<Order>(w, v);
  }
}

// A member of a record as the byte-order writer takes it.
template <class Record>
struct KeyedMember {
  std::string_view key;
  void (*write)(cv::json::Writer&, const Record&);
};

template <class Record>
std::vector<KeyedMember<Record>> in_key_order(std::initializer_list<KeyedMember<Record>> members) {
  std::vector<KeyedMember<Record>> sorted(members);
  std::ranges::sort(sorted, {}, &KeyedMember<Record>::key);
  return sorted;
}

template <class Record>
void write_keyed(cv::json::Writer& w, const Record& r,
                 const std::vector<KeyedMember<Record>>& members) {
  w.begin_object();
  for (const KeyedMember<Record>& m : members) m.write(w, r);
  w.end_object();
}

}  // namespace corvane::wire

// One key and value of `r`, for CV_RECORD_WRITE_FIELDS.
#define CV_RECORD_WRITE_FIELD(member, type, json_key, ...) \
  ::corvane::wire::write_member(w, json_key, r.member);
// Every field of `r` into an object already begun on `w`.
#define CV_RECORD_WRITE_FIELDS(LIST) LIST(CV_RECORD_WRITE_FIELD)

// The listed type is the member's own: a struct the list does not make cannot drift from it.
#define CV_RECORD_CHECK_FIELD(member, type, json_key, ...) \
  static_assert(std::is_same_v<decltype(r.member), type>,  \
                "the member " #member " is not listed so");

// One member of `Self` for the byte-order writer.
#define CV_RECORD_KEYED_MEMBER(member, type, json_key, ...)                                     \
  ::corvane::wire::KeyedMember<Self>{                                                           \
      json_key, [](::cv::json::Writer& w, const Self& r) {                                      \
        ::corvane::wire::write_member<::corvane::wire::KeyOrder::Bytes>(w, json_key, r.member); \
      }},

// The bodies of a JsonWriter's members, for `r` on `w`: the listed fields in order as one
// object, and (with `Self` the record) the same in byte order of their keys.
#define CV_RECORD_WRITE_OBJECT(LIST) \
  LIST(CV_RECORD_CHECK_FIELD)        \
  w.begin_object();                  \
  CV_RECORD_WRITE_FIELDS(LIST)       \
  w.end_object();
#define CV_RECORD_WRITE_SORTED(LIST)                                                               \
  static const auto members = ::corvane::wire::in_key_order<Self>({LIST(CV_RECORD_KEYED_MEMBER)}); \
  ::corvane::wire::write_keyed(w, r, members);

// The JsonWriter of `Type`: its listed fields, in order, as one object. At namespace scope
// outside any other namespace than corvane::wire's enclosing ones.
#define CV_RECORD_JSON(Type, LIST)                                                           \
  template <>                                                                                \
  struct corvane::wire::JsonWriter<Type> {                                                   \
    using Self = Type;                                                                       \
    static void write(::cv::json::Writer& w, const Type& r) { CV_RECORD_WRITE_OBJECT(LIST) } \
    static void write_sorted(::cv::json::Writer& w, const Type& r) {                         \
      CV_RECORD_WRITE_SORTED(LIST)                                                           \
    }                                                                                        \
  };

// The JsonWriter of `Type`, one kind of a std::variant the page tells apart by `tag_key`:
// {tag_key: tag, then its listed fields}.
#define CV_RECORD_JSON_KIND(Type, tag_key, tag, LIST)         \
  template <>                                                 \
  struct corvane::wire::JsonWriter<Type> {                    \
    static void write(::cv::json::Writer& w, const Type& r) { \
      LIST(CV_RECORD_CHECK_FIELD)                             \
      (void)r;                                                \
      w.begin_object();                                       \
      w.field(tag_key, tag);                                  \
      CV_RECORD_WRITE_FIELDS(LIST)                            \
      w.end_object();                                         \
    }                                                         \
  };

// The JsonWriter of `Type` declared, for a header: the answer writer of a command reaches the
// record through it, and CV_RECORD_JSON_DEFINE makes it from its list in one source file.
#define CV_RECORD_JSON_DECLARE(Type)                                \
  template <>                                                       \
  struct corvane::wire::JsonWriter<Type> {                          \
    static void write(::cv::json::Writer& w, const Type& r);        \
    static void write_sorted(::cv::json::Writer& w, const Type& r); \
  };

// The members of a JsonWriter declared by CV_RECORD_JSON_DECLARE: as CV_RECORD_JSON's.
#define CV_RECORD_JSON_DEFINE(Type, LIST)                                                    \
  void corvane::wire::JsonWriter<Type>::write(::cv::json::Writer& w, const Type& r) {        \
    CV_RECORD_WRITE_OBJECT(LIST)                                                             \
  }                                                                                          \
  void corvane::wire::JsonWriter<Type>::write_sorted(::cv::json::Writer& w, const Type& r) { \
    using Self = Type;                                                                       \
    CV_RECORD_WRITE_SORTED(LIST)                                                             \
  }
