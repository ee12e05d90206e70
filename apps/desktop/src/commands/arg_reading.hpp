#pragma once
// Reading a command's argument record from its payload, and the input records inside it, by
// their lists (commands/arg_record.hpp). The texts are the argument readers' (args.hpp).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/args.hpp"
#include "cv/base/error.hpp"
#include "host/invocation.hpp"

namespace corvane {

namespace args_detail {

// What a record refuses of the values read into it: its `refuse`, where it has one.
template <class Record>
std::optional<ArgRefusal> refusal_of(const Record& record) {
  if constexpr (requires { Record::refuse(record); })
    return Record::refuse(record);
  else
    return std::nullopt;
}

std::string keyed_detail(std::string_view key, std::string_view detail);
cv::Error missing_field(std::string_view key);
cv::Error not_a_record(const nlohmann::json& value, std::string_view name);
cv::Error wrong_length(std::size_t got, std::string_view name, std::size_t fields);
// The element of an array at `index`, or the member of an object under `key`; null when
// absent.
const nlohmann::json* field_value(const nlohmann::json& value, std::size_t index,
                                  std::string_view key);

template <class T>
cv::Result<T> read_value(const nlohmann::json& value);

// A JSON array, each element by read_value<T>; the first element that fails is the answer.
template <class T>
cv::Result<std::vector<T>> read_list(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(not_a_sequence(value));
  std::vector<T> out;
  out.reserve(value.size());
  for (const nlohmann::json& element : value) {
    auto one = read_value<T>(element);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

template <class T>
cv::Result<T> read_input_record(const nlohmann::json& value) {
  using Info = InputRecord<T>;
  constexpr InputRules rules = Info::kRules;
  const bool array = rules.arrays && value.is_array();
  if (!array && !value.is_object()) return std::unexpected(not_a_record(value, Info::kName));
  if (array &&
      (value.size() > Info::kCount || (!rules.shorter_arrays && value.size() < Info::kCount)))
    return std::unexpected(wrong_length(value.size(), Info::kName, Info::kCount));
  auto told = [&](std::string_view key, const cv::Error& e) {
    return cv::fail(rules.keyed ? keyed_detail(key, e.outermost()) : e.outermost());
  };
  T record{};
  cv::Status read;
  std::size_t index = 0;
  if constexpr (rules.missing_first) {
    Info::visit(record, [&]<class M>(std::string_view key, M&) {
      if (read && !cv::core::records::kIsOptional<M> && !field_value(value, index, key))
        read = std::unexpected(missing_field(key));
      ++index;
    });
    if (!read) return std::unexpected(std::move(read.error()));
    index = 0;
  }
  Info::visit(record, [&]<class M>(std::string_view key, M& member) {
    const nlohmann::json* found = field_value(value, index++, key);
    if (!read) return;
    if (found == nullptr) {
      if (!cv::core::records::kIsOptional<M>) read = std::unexpected(missing_field(key));
      return;
    }
    auto got = read_value<M>(*found);
    if (!got) return void(read = told(key, got.error()));
    member = std::move(*got);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (auto refused = refusal_of(record))
    return cv::fail(rules.keyed ? keyed_detail(refused->key, refused->detail) : refused->detail);
  return record;
}

// One value as T: a plain type by the argument readers' conversions, an input record by its
// list, a list (of either) element by element, an optional one as none where it is null.
template <class T>
cv::Result<T> read_value(const nlohmann::json& value) {
  if constexpr (cv::core::records::kIsOptional<T>) {
    if (value.is_null()) return T();
    auto got = read_value<typename T::value_type>(value);
    if (!got) return std::unexpected(std::move(got.error()));
    return T(std::move(*got));
  } else if constexpr (InputRecordType<T>) {
    return read_input_record<T>(value);
  } else if constexpr (cv::core::records::kIsList<T>) {
    return read_list<typename T::value_type>(value);
  } else {
    return arg_json_as<T>(value);
  }
}

// One argument of type T under its key: a required one must be there and not null; an
// optional one left out or null is none.
template <class T>
cv::Status read_arg(std::string_view command, std::string_view key, const Payload& payload,
                    T& out) {
  constexpr bool optional = cv::core::records::kIsOptional<T>;
  auto value = optional ? command_arg_lookup(command, key, payload)
                        : command_arg_value(command, key, payload);
  if (!value) return std::unexpected(std::move(value.error()));
  // Only an optional argument's lookup finds nothing.
  if (*value == nullptr) return {};
  auto got = read_value<T>(**value);
  if (!got) return std::unexpected(command_arg_mismatch(command, key, got.error().outermost()));
  out = std::move(*got);
  return {};
}

}  // namespace args_detail

// Reads the record's arguments from the payload in list order; the first failing read is the
// answer, then what the record refuses of the values read.
template <ArgRecord Record>
cv::Result<Record> read_arg_record(std::string_view command, const Payload& payload) {
  Record record{};
  cv::Status read;
  record.visit([&](std::string_view key, auto& member) {
    if (read) read = args_detail::read_arg(command, key, payload, member);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (auto refused = args_detail::refusal_of(record))
    return std::unexpected(command_arg_mismatch(command, refused->key, refused->detail));
  return record;
}

}  // namespace corvane
