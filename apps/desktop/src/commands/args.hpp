#pragma once
// The conversions and texts an argument is read with: a JSON value as an argument's type,
// and the value under an argument's key in the call's payload. The record readers
// (commands/arg_reading.hpp) build on them.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"
#include "host/invocation.hpp"

namespace corvane {

// A JSON value as an argument of type T, with the reader's mismatch text: std::int64_t,
// std::uint16_t, std::uint32_t, std::uint64_t, double, float, bool or std::string (lists of
// them are read element by element, commands/arg_reading.hpp).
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

// "invalid type: {value}, expected a sequence".
cv::Error not_a_sequence(const nlohmann::json& value);

// "invalid args `{key}` for command `{command}`: {detail}".
cv::Error command_arg_mismatch(std::string_view command, std::string_view key,
                               std::string_view detail);

// The value under the key; null when the key is absent or the payload is no object.
// Fails for a bytes payload and for an empty key.
cv::Result<const nlohmann::json*> command_arg_lookup(std::string_view command, std::string_view key,
                                                     const Payload& payload);
// The value under a required key (never null).
cv::Result<const nlohmann::json*> command_arg_value(std::string_view command, std::string_view key,
                                                    const Payload& payload);

}  // namespace corvane
