#include "commands/args.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "cv/base/json.hpp"

namespace corvane {

namespace {

using cv::json::Value;

// Values built in code keep a non-negative integer as signed; the strict reader never does.
// Read them as the unsigned value they are, so the unsigned readers accept them.
const Value& as_parsed(const Value& v, Value& scratch) {
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() >= 0) {
    scratch = static_cast<std::uint64_t>(v.get<std::int64_t>());
    return scratch;
  }
  return v;
}

template <class T, class Convert>
cv::Result<T> convert_unsigned(const Value& v, Convert convert) {
  Value scratch;
  return convert(as_parsed(v, scratch));
}

cv::Result<std::int64_t> to_i64(const Value& v) {
  return cv::json::as_i64(v);
}
cv::Result<std::uint16_t> to_u16(const Value& v) {
  return convert_unsigned<std::uint16_t>(v, cv::json::as_u16);
}
cv::Result<std::uint32_t> to_u32(const Value& v) {
  return convert_unsigned<std::uint32_t>(v, cv::json::as_u32);
}
cv::Result<std::uint64_t> to_u64(const Value& v) {
  return convert_unsigned<std::uint64_t>(v, cv::json::as_u64);
}
cv::Result<std::size_t> to_index(const Value& v) {
  return to_u64(v);
}
cv::Result<double> to_f64(const Value& v) {
  return cv::json::as_f64(v);
}
cv::Result<float> to_f32(const Value& v) {
  auto d = cv::json::as_f64(v);
  if (!d) return std::unexpected(std::move(d.error()));
  return static_cast<float>(*d);
}
cv::Result<bool> to_bool(const Value& v) {
  return cv::json::as_bool(v);
}
cv::Result<std::string> to_text(const Value& v) {
  return cv::json::as_string(v);
}

template <class Convert>
auto to_list(const Value& v, Convert convert)
    -> cv::Result<std::vector<typename std::invoke_result_t<Convert, const Value&>::value_type>> {
  using T = typename std::invoke_result_t<Convert, const Value&>::value_type;
  if (!v.is_array()) return std::unexpected(not_a_sequence(v));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto item = convert(element);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

template <class Convert>
auto read_required(std::string_view command, std::string_view key, const Payload& payload,
                   Convert convert) -> std::invoke_result_t<Convert, const Value&> {
  auto value = command_arg_value(command, key, payload);
  if (!value) return std::unexpected(std::move(value.error()));
  auto out = convert(**value);
  if (!out) return std::unexpected(command_arg_mismatch(command, key, out.error().outermost()));
  return out;
}

template <class Convert>
auto read_optional(std::string_view command, std::string_view key, const Payload& payload,
                   Convert convert)
    -> cv::Result<std::optional<typename std::invoke_result_t<Convert, const Value&>::value_type>> {
  auto value = command_arg_lookup(command, key, payload);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value == nullptr || (*value)->is_null()) return std::nullopt;
  auto out = convert(**value);
  if (!out) return std::unexpected(command_arg_mismatch(command, key, out.error().outermost()));
  return std::move(*out);
}

}  // namespace

cv::Error not_a_sequence(const nlohmann::json& value) {
  return cv::Error(fmt::format("invalid type: {}, expected a sequence", cv::json::describe(value)));
}

template <>
cv::Result<std::int64_t> arg_json_as(const Value& v) {
  return to_i64(v);
}
template <>
cv::Result<std::uint16_t> arg_json_as(const Value& v) {
  return to_u16(v);
}
template <>
cv::Result<std::uint32_t> arg_json_as(const Value& v) {
  return to_u32(v);
}
template <>
cv::Result<std::uint64_t> arg_json_as(const Value& v) {
  return to_u64(v);
}
template <>
cv::Result<double> arg_json_as(const Value& v) {
  return to_f64(v);
}
template <>
cv::Result<float> arg_json_as(const Value& v) {
  return to_f32(v);
}
template <>
cv::Result<bool> arg_json_as(const Value& v) {
  return to_bool(v);
}
template <>
cv::Result<std::string> arg_json_as(const Value& v) {
  return to_text(v);
}
template <>
cv::Result<std::vector<std::int64_t>> arg_json_as(const Value& v) {
  return to_list(v, to_i64);
}
template <>
cv::Result<std::vector<float>> arg_json_as(const Value& v) {
  return to_list(v, to_f32);
}
template <>
cv::Result<std::vector<std::string>> arg_json_as(const Value& v) {
  return to_list(v, to_text);
}

cv::Error command_arg_mismatch(std::string_view command, std::string_view key,
                               std::string_view detail) {
  return cv::Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail));
}

cv::Result<const nlohmann::json*> command_arg_lookup(std::string_view command, std::string_view key,
                                                     const Payload& payload) {
  if (payload.is_bytes()) {
    return cv::fail(
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command, key));
  }
  if (key.empty()) {
    return cv::fail(
        fmt::format("command {} has an argument with no name with a non-optional value", command));
  }
  const Value& object = payload.json();
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

cv::Result<const nlohmann::json*> command_arg_value(std::string_view command, std::string_view key,
                                                    const Payload& payload) {
  auto value = command_arg_lookup(command, key, payload);
  if (value && *value == nullptr) {
    return cv::fail(fmt::format("command {} missing required key {}", command, key));
  }
  return value;
}

cv::Result<std::int64_t> command_arg_i64(std::string_view command, std::string_view key,
                                         const Payload& payload) {
  return read_required(command, key, payload, to_i64);
}
cv::Result<std::optional<std::int64_t>> command_arg_opt_i64(std::string_view command,
                                                            std::string_view key,
                                                            const Payload& payload) {
  return read_optional(command, key, payload, to_i64);
}
cv::Result<std::vector<std::int64_t>> command_arg_i64_list(std::string_view command,
                                                           std::string_view key,
                                                           const Payload& payload) {
  return read_required(command, key, payload, [](const Value& v) { return to_list(v, to_i64); });
}
cv::Result<std::uint16_t> command_arg_u16(std::string_view command, std::string_view key,
                                          const Payload& payload) {
  return read_required(command, key, payload, to_u16);
}
cv::Result<std::uint32_t> command_arg_u32(std::string_view command, std::string_view key,
                                          const Payload& payload) {
  return read_required(command, key, payload, to_u32);
}
cv::Result<std::optional<std::uint32_t>> command_arg_opt_u32(std::string_view command,
                                                             std::string_view key,
                                                             const Payload& payload) {
  return read_optional(command, key, payload, to_u32);
}
cv::Result<std::size_t> command_arg_index(std::string_view command, std::string_view key,
                                          const Payload& payload) {
  return read_required(command, key, payload, to_index);
}
cv::Result<std::optional<std::size_t>> command_arg_opt_index(std::string_view command,
                                                             std::string_view key,
                                                             const Payload& payload) {
  return read_optional(command, key, payload, to_index);
}
cv::Result<std::uint64_t> command_arg_u64(std::string_view command, std::string_view key,
                                          const Payload& payload) {
  return read_required(command, key, payload, to_u64);
}
cv::Result<std::optional<std::uint64_t>> command_arg_opt_u64(std::string_view command,
                                                             std::string_view key,
                                                             const Payload& payload) {
  return read_optional(command, key, payload, to_u64);
}
cv::Result<double> command_arg_number(std::string_view command, std::string_view key,
                                      const Payload& payload) {
  return read_required(command, key, payload, to_f64);
}
cv::Result<float> command_arg_f32(std::string_view command, std::string_view key,
                                  const Payload& payload) {
  return read_required(command, key, payload, to_f32);
}
cv::Result<std::vector<float>> command_arg_f32_list(std::string_view command, std::string_view key,
                                                    const Payload& payload) {
  return read_required(command, key, payload, [](const Value& v) { return to_list(v, to_f32); });
}
cv::Result<bool> command_arg_bool(std::string_view command, std::string_view key,
                                  const Payload& payload) {
  return read_required(command, key, payload, to_bool);
}
cv::Result<std::optional<bool>> command_arg_opt_bool(std::string_view command, std::string_view key,
                                                     const Payload& payload) {
  return read_optional(command, key, payload, to_bool);
}
cv::Result<std::string> command_arg_text(std::string_view command, std::string_view key,
                                         const Payload& payload) {
  return read_required(command, key, payload, to_text);
}
cv::Result<std::optional<std::string>> command_arg_opt_text(std::string_view command,
                                                            std::string_view key,
                                                            const Payload& payload) {
  return read_optional(command, key, payload, to_text);
}
cv::Result<std::vector<std::string>> command_arg_text_list(std::string_view command,
                                                           std::string_view key,
                                                           const Payload& payload) {
  return read_required(command, key, payload, [](const Value& v) { return to_list(v, to_text); });
}

void Args::unknown_key(std::string_view key) const {
  throw std::logic_error(fmt::format("command `{}` has no argument `{}`", command_, key));
}

void Args::wrong_type(std::string_view key) const {
  throw std::logic_error(fmt::format(
      "argument `{}` of command `{}` is read as another type than its entry gives", key, command_));
}

}  // namespace corvane
