/*
 * Turns JSON values into typed command arguments and finds them in a call's payload. A lookup
 * takes the value under a key, and the required form adds a failure when there is none. The typed
 * conversions lean on the cv::json readers, whose errors they pass on unchanged.
 */
#include "commands/args.hpp"

#include <fmt/format.h>

#include "cv/base/json.hpp"

namespace corvane {

namespace {

using cv::json::Value;

// Values built in code keep a non-negative integer as signed; the strict reader never does.
// Read them as the unsigned value they are, so the unsigned readers accept them.
const Value& as_parsed(const Value& v, Value& scratch) {
  // is_number_integer is true for unsigned values too, so the second test keeps large ones away
  // from the signed get. A signed 5 becomes an unsigned 5 in scratch; -5 goes on as it is.
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() >= 0) {
    scratch = static_cast<std::uint64_t>(v.get<std::int64_t>());
    return scratch;
  }
  return v;
}

template <class T, class Convert>
cv::Result<T> convert_unsigned(const Value& v, Convert convert) {
  // Must outlive the conversion, because as_parsed may return a reference to it.
  Value scratch;
  return convert(as_parsed(v, scratch));
}

}  // namespace

cv::Error not_a_sequence(const nlohmann::json& value) {
  return cv::Error(fmt::format("invalid type: {}, expected a sequence", cv::json::describe(value)));
}

template <>
cv::Result<std::int64_t> arg_json_as(const Value& v) {
  return cv::json::as_i64(v);
}
template <>
cv::Result<std::uint16_t> arg_json_as(const Value& v) {
  return convert_unsigned<std::uint16_t>(v, cv::json::as_u16);
}
template <>
cv::Result<std::uint32_t> arg_json_as(const Value& v) {
  return convert_unsigned<std::uint32_t>(v, cv::json::as_u32);
}
template <>
cv::Result<std::uint64_t> arg_json_as(const Value& v) {
  return convert_unsigned<std::uint64_t>(v, cv::json::as_u64);
}
template <>
cv::Result<double> arg_json_as(const Value& v) {
  return cv::json::as_f64(v);
}
template <>
cv::Result<float> arg_json_as(const Value& v) {
  // Read as a double first, then rounded to float: 0.1 becomes about 0.100000001.
  auto d = cv::json::as_f64(v);
  if (!d) return std::unexpected(std::move(d.error()));
  return static_cast<float>(*d);
}
template <>
cv::Result<bool> arg_json_as(const Value& v) {
  return cv::json::as_bool(v);
}
template <>
cv::Result<std::string> arg_json_as(const Value& v) {
  return cv::json::as_string(v);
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
  // A successful result holding null means absent, which leaves the caller to decide whether that
  // matters. A key present with a JSON null gives a non-null pointer instead.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

cv::Result<const nlohmann::json*> command_arg_value(std::string_view command, std::string_view key,
                                                    const Payload& payload) {
  auto value = command_arg_lookup(command, key, payload);
  // Only a successful lookup that found nothing is turned into this error; a failed lookup keeps
  // its own text.
  if (value && *value == nullptr) {
    return cv::fail(fmt::format("command {} missing required key {}", command, key));
  }
  return value;
}

}  // namespace corvane
