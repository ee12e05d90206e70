#pragma once
// A record-list argument: every element read by one record reader, in order; the first
// element that fails ends the read with its error.

#include <any>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cv/base/error.hpp"
#include "cv/base/json.hpp"

namespace corvane {

template <class ReadOne>
cv::Result<std::any> read_record_list(const nlohmann::json& value, ReadOne&& read_one) {
  using T = typename std::invoke_result_t<ReadOne&, const nlohmann::json&>::value_type;
  if (!value.is_array())
    return cv::fail(
        fmt::format("invalid type: {}, expected a sequence", cv::json::describe(value)));
  std::vector<T> out;
  out.reserve(value.size());
  for (const nlohmann::json& entry : value) {
    auto one = read_one(entry);
    if (!one) return cv::fail(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return std::any(std::move(out));
}

}  // namespace corvane
