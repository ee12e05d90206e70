#pragma once
// Reading a command's arguments by key from its payload, with the texts the page sees, and
// the values the dispatcher has read for a handler.

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cv/base/error.hpp"
#include "host/invocation.hpp"

namespace corvane {

// A JSON value as an argument of type T, with the reader's mismatch text: std::int64_t,
// std::uint16_t, std::uint32_t, std::uint64_t, double, float, bool, std::string, and a list
// of std::int64_t, float or std::string.
template <class T>
cv::Result<T> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<std::int64_t> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<std::uint16_t> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<std::uint32_t> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<std::uint64_t> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<double> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<float> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<bool> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<std::string> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<std::vector<std::int64_t>> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<std::vector<float>> arg_json_as(const nlohmann::json& value);
template <>
cv::Result<std::vector<std::string>> arg_json_as(const nlohmann::json& value);

// "invalid type: {value}, expected a sequence".
cv::Error not_a_sequence(const nlohmann::json& value);

// "invalid args `{key}` for command `{command}`: {detail}", for readers of records too.
cv::Error command_arg_mismatch(std::string_view command, std::string_view key,
                               std::string_view detail);

// The value under the key; null when the key is absent or the payload is no object.
// Fails for a bytes payload and for an empty key.
cv::Result<const nlohmann::json*> command_arg_lookup(std::string_view command, std::string_view key,
                                                     const Payload& payload);
// The value under a required key (never null); the hook the record readers build on.
cv::Result<const nlohmann::json*> command_arg_value(std::string_view command, std::string_view key,
                                                    const Payload& payload);

cv::Result<std::int64_t> command_arg_i64(std::string_view command, std::string_view key,
                                         const Payload& payload);
cv::Result<std::optional<std::int64_t>> command_arg_opt_i64(std::string_view command,
                                                            std::string_view key,
                                                            const Payload& payload);
cv::Result<std::vector<std::int64_t>> command_arg_i64_list(std::string_view command,
                                                           std::string_view key,
                                                           const Payload& payload);
cv::Result<std::uint16_t> command_arg_u16(std::string_view command, std::string_view key,
                                          const Payload& payload);
cv::Result<std::uint32_t> command_arg_u32(std::string_view command, std::string_view key,
                                          const Payload& payload);
cv::Result<std::optional<std::uint32_t>> command_arg_opt_u32(std::string_view command,
                                                             std::string_view key,
                                                             const Payload& payload);
cv::Result<std::size_t> command_arg_index(std::string_view command, std::string_view key,
                                          const Payload& payload);
cv::Result<std::optional<std::size_t>> command_arg_opt_index(std::string_view command,
                                                             std::string_view key,
                                                             const Payload& payload);
cv::Result<std::uint64_t> command_arg_u64(std::string_view command, std::string_view key,
                                          const Payload& payload);
cv::Result<std::optional<std::uint64_t>> command_arg_opt_u64(std::string_view command,
                                                             std::string_view key,
                                                             const Payload& payload);
cv::Result<double> command_arg_number(std::string_view command, std::string_view key,
                                      const Payload& payload);
cv::Result<float> command_arg_f32(std::string_view command, std::string_view key,
                                  const Payload& payload);
cv::Result<std::vector<float>> command_arg_f32_list(std::string_view command, std::string_view key,
                                                    const Payload& payload);
cv::Result<bool> command_arg_bool(std::string_view command, std::string_view key,
                                  const Payload& payload);
cv::Result<std::optional<bool>> command_arg_opt_bool(std::string_view command, std::string_view key,
                                                     const Payload& payload);
cv::Result<std::string> command_arg_text(std::string_view command, std::string_view key,
                                         const Payload& payload);
cv::Result<std::optional<std::string>> command_arg_opt_text(std::string_view command,
                                                            std::string_view key,
                                                            const Payload& payload);
cv::Result<std::vector<std::string>> command_arg_text_list(std::string_view command,
                                                           std::string_view key,
                                                           const Payload& payload);

// One argument as read: no value (an optional left out), a value of the argument's type, or
// a record (its reader's value, or the raw JSON value while no reader is given).
// index arguments are held as u64.
using ArgValue =
    std::variant<std::monostate, std::int64_t, std::vector<std::int64_t>, std::uint16_t,
                 std::uint32_t, std::uint64_t, double, float, std::vector<float>, bool, std::string,
                 std::vector<std::string>, std::any>;

// The arguments of one call, each under the key its command's table entry gives, so a
// handler never depends on the order of the entry's arguments. Asking for a key the entry
// does not have, or with another type than the entry gives, is a programming error: it
// throws std::logic_error, which the dispatcher answers as the call's error.
class Args {
 public:
  struct Named {
    std::string_view key;
    ArgValue value;
  };

  Args() = default;
  Args(std::string_view command, std::vector<Named> values)
      : command_(command), values_(std::move(values)) {}

  std::size_t size() const { return values_.size(); }
  // False for an optional argument that was left out.
  bool has(std::string_view key) const {
    return !std::holds_alternative<std::monostate>(find(key));
  }

  std::int64_t i64(std::string_view key) const { return get<std::int64_t>(key); }
  std::vector<std::int64_t>& i64_list(std::string_view key) {
    return get<std::vector<std::int64_t>>(key);
  }
  std::uint16_t u16(std::string_view key) const { return get<std::uint16_t>(key); }
  std::uint32_t u32(std::string_view key) const { return get<std::uint32_t>(key); }
  std::optional<std::uint32_t> opt_u32(std::string_view key) const {
    return opt<std::uint32_t>(key);
  }
  std::size_t index(std::string_view key) const { return get<std::uint64_t>(key); }
  std::optional<std::size_t> opt_index(std::string_view key) const {
    return opt<std::uint64_t>(key);
  }
  std::uint64_t u64(std::string_view key) const { return get<std::uint64_t>(key); }
  std::optional<std::uint64_t> opt_u64(std::string_view key) const {
    return opt<std::uint64_t>(key);
  }
  double number(std::string_view key) const { return get<double>(key); }
  float f32(std::string_view key) const { return get<float>(key); }
  std::vector<float>& f32_list(std::string_view key) { return get<std::vector<float>>(key); }
  bool flag(std::string_view key) const { return get<bool>(key); }
  std::optional<bool> opt_flag(std::string_view key) const { return opt<bool>(key); }
  std::string& text(std::string_view key) { return get<std::string>(key); }
  std::optional<std::string> opt_text(std::string_view key) const { return opt<std::string>(key); }
  std::vector<std::string>& text_list(std::string_view key) {
    return get<std::vector<std::string>>(key);
  }
  // A record as its reader gave it; while an entry has no reader, T is nlohmann::json.
  template <class T>
  T& record(std::string_view key) {
    T* value = std::any_cast<T>(&get<std::any>(key));
    if (value == nullptr) wrong_type(key);
    return *value;
  }

 private:
  [[noreturn]] void unknown_key(std::string_view key) const;
  [[noreturn]] void wrong_type(std::string_view key) const;

  const ArgValue& find(std::string_view key) const {
    for (const Named& n : values_)
      if (n.key == key) return n.value;
    unknown_key(key);
  }
  ArgValue& find(std::string_view key) {
    return const_cast<ArgValue&>(std::as_const(*this).find(key));
  }
  template <class T>
  T& get(std::string_view key) {
    T* value = std::get_if<T>(&find(key));
    if (value == nullptr) wrong_type(key);
    return *value;
  }
  template <class T>
  const T& get(std::string_view key) const {
    const T* value = std::get_if<T>(&find(key));
    if (value == nullptr) wrong_type(key);
    return *value;
  }
  template <class T>
  std::optional<T> opt(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return get<T>(key);
  }

  std::string_view command_;
  std::vector<Named> values_;
};

}  // namespace corvane
