#pragma once
// Records listed once as their fields. A list is a macro LIST(X) that calls
// X(member, type, key, ...) for each field in order: `member` is the C++ member, `type` what
// it holds (std::optional exactly where the value may be absent), `key` its name where it is
// stored or sent. Some lists add columns after the key (the settings do); a consumer that
// does not read them takes them as `...`.
//
// From a list come the struct's members (CV_RECORD_MEMBER) and its field table
// (CV_RECORD_FIELD_ENTRY). The application's contract layer, which alone knows the page,
// names the lists the page receives, and makes their JSON writers and the page's types
// from them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// A member whose key is left out of the object when it holds nothing: records read as found,
// such as a peer's shares listing, have no member they always carry.
template <class T>
struct Omittable : std::optional<T> {
  using std::optional<T>::optional;
  using std::optional<T>::operator=;
};

template <class T>
inline constexpr bool kIsOmittable = false;
template <class T>
inline constexpr bool kIsOmittable<Omittable<T>> = true;

template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;

}  // namespace cv::core::records

// `type member{};` for a struct made from a list.
#define CV_RECORD_MEMBER(member, type, key, ...) type member{};
// `{key, nullable},` for a std::to_array<RecordField> of a list.
#define CV_RECORD_FIELD_ENTRY(member, type, key, ...) {key, ::cv::core::records::kIsOptional<type>},
