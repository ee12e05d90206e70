#pragma once
// A command's arguments as one record, described once as a field list in the style of the
// page's records (cv/core/records/record.hpp): X(member, type, key) for each argument in
// reading order, with a fourth column `Index` where a std::size_t is a position in a list
// (the type alone does not tell it from a u64). From the list come the struct the handler
// takes, the dispatcher's reader (commands/arg_reading.hpp, which reads into the members, so
// a handler cannot read a key its record does not list) and the argument types of the page's
// command map.
//
// A record the page hands inside an argument (InputRecord<T>, made by CV_INPUT_RECORD) is
// read by its own list: an object by its keys, or an array of the fields in list order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cv/core/records/record.hpp"

namespace corvane {

enum class ArgType : std::uint8_t {
  Int,
  IntList,
  U16,
  U32,
  Index,
  U64,
  Number,
  F32,
  F32List,
  Bool,
  Text,
  TextList,
  Record,      // one record the page hands over (an InputRecord)
  RecordList,  // a list of them
};

// One argument as the page's command map and the tests see it.
struct ArgSpec {
  std::string_view key;
  ArgType type = ArgType::Int;
  bool optional = false;
  std::string_view record = {};  // the record's name, for Record and RecordList
};

// What a list's fourth column may say.
enum class ArgAs : std::uint8_t { Plain, Index };

// How a record the page hands to a command is read; made by CV_INPUT_RECORD.
template <class T>
struct InputRecord;

template <class T>
concept InputRecordType = requires {
  InputRecord<T>::kName;
};

// The rules of an input record beyond its list.
struct InputRules {
  bool arrays = true;           // an array of the fields in list order is read too
  bool shorter_arrays = false;  // such an array may end early, leaving the rest out
  bool keyed = false;           // a member's mismatch names it: "`key`: detail"
  bool missing_first = false;   // a member left out is told before any member's wrong value
};

// A value a record refuses after its members have been read (its static `refuse(record)`
// gives one or none): which argument, or member of an input record, and why.
struct ArgRefusal {
  std::string_view key;
  std::string detail;
};

namespace args_detail {

template <class T>
concept InputRecordList = cv::core::records::kIsList<T> && InputRecordType<typename T::value_type>;

template <class T>
constexpr ArgSpec spec_of(std::string_view key, ArgAs as = ArgAs::Plain) {
  if constexpr (cv::core::records::kIsOptional<T>) {
    ArgSpec s = spec_of<typename T::value_type>(key, as);
    s.optional = true;
    return s;
  } else if constexpr (InputRecordType<T>) {
    return {key, ArgType::Record, false, InputRecord<T>::kName};
  } else if constexpr (InputRecordList<T>) {
    return {key, ArgType::RecordList, false, InputRecord<typename T::value_type>::kName};
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return {key, ArgType::Int};
  } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
    return {key, ArgType::IntList};
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return {key, ArgType::U16};
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return {key, ArgType::U32};
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return {key, as == ArgAs::Index ? ArgType::Index : ArgType::U64};
  } else if constexpr (std::is_same_v<T, double>) {
    return {key, ArgType::Number};
  } else if constexpr (std::is_same_v<T, float>) {
    return {key, ArgType::F32};
  } else if constexpr (std::is_same_v<T, std::vector<float>>) {
    return {key, ArgType::F32List};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {key, ArgType::Bool};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {key, ArgType::Text};
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return {key, ArgType::TextList};
  } else {
    static_assert(sizeof(T) == 0, "an argument type the page cannot send");
  }
}

}  // namespace args_detail

// The arguments of a command that takes none.
struct NoArgs {
  static constexpr std::array<ArgSpec, 0> kSpecs{};
  template <class Visit>
  void visit(Visit&&) {}
};

template <class T>
concept ArgRecord = requires(T& r) {
  T::kSpecs;
  r.visit([](std::string_view, auto&) {});
};

}  // namespace corvane

// One argument as the table lists it (its key, type and check), for CV_COMMAND_ARGS.
#define CV_ARG_SPEC(member, type, key, ...) \
  ::corvane::args_detail::spec_of<type>(key __VA_OPT__(, ::corvane::ArgAs::__VA_ARGS__)),
// One argument handed to a visitor, for CV_COMMAND_ARGS.
#define CV_ARG_VISIT(member, type, key, ...) visit(std::string_view(key), member);

// The argument record `Name` of the list: its members, their specs in reading order, and a
// visit of each member with its key.
#define CV_COMMAND_ARGS(Name, LIST)                        \
  struct Name {                                            \
    LIST(CV_RECORD_MEMBER)                                 \
    static constexpr std::array kSpecs{LIST(CV_ARG_SPEC)}; \
    template <class Visit>                                 \
    void visit(Visit&& visit) {                            \
      LIST(CV_ARG_VISIT)                                   \
    }                                                      \
  };

// One member of an input record handed to a visitor, held to its listed type.
#define CV_INPUT_VISIT(member, type, key, ...)              \
  static_assert(std::is_same_v<decltype(r.member), type>,   \
                "the member " #member " is not listed so"); \
  visit(std::string_view(key), r.member);
#define CV_INPUT_COUNT(member, type, key, ...) +1

// How `Type` is read when the page hands it to a command: its list (whose members are
// Type's, held to their listed types), the name its mismatches give, and its rules (the
// members of InputRules, in order). At namespace scope outside any namespace but corvane's
// enclosing ones.
#define CV_INPUT_RECORD(Type, name, LIST, ...)                    \
  template <>                                                     \
  struct corvane::InputRecord<Type> {                             \
    static constexpr std::string_view kName = name;               \
    static constexpr ::corvane::InputRules kRules{__VA_ARGS__};   \
    static constexpr std::size_t kCount = 0 LIST(CV_INPUT_COUNT); \
    template <class Visit>                                        \
    static void visit(Type& r, Visit&& visit) {                   \
      LIST(CV_INPUT_VISIT)                                        \
    }                                                             \
  };
