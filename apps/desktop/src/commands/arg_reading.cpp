/*
 * Supplies the error texts and the field lookup that the record-reading templates in the header
 * share. None of it depends on the record type, which arrives only as a name, a key or a count.
 */
#include "commands/arg_reading.hpp"

#include <fmt/format.h>

#include "cv/base/json.hpp"

namespace corvane::args_detail {

std::string keyed_detail(std::string_view key, std::string_view detail) {
  return fmt::format("`{}`: {}", key, detail);
}

cv::Error missing_field(std::string_view key) {
  return cv::Error(fmt::format("missing field `{}`", key));
}

cv::Error not_a_record(const nlohmann::json& value, std::string_view name) {
  return cv::Error(
      fmt::format("invalid type: {}, expected struct {}", cv::json::describe(value), name));
}

cv::Error wrong_length(std::size_t got, std::string_view name, std::size_t fields) {
  return cv::Error(
      fmt::format("invalid length {}, expected struct {} with {} elements", got, name, fields));
}

// For the key "limit" at index 1, both ["x", 50] and {"limit": 50} give 50. A JSON null that is
// present gives a pointer to it, not a null pointer.
const nlohmann::json* field_value(const nlohmann::json& value, std::size_t index,
                                  std::string_view key) {
  if (value.is_array()) return index < value.size() ? &value[index] : nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace corvane::args_detail
