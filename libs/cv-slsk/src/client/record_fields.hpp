#pragma once
// Reading the members of the daemon's records by key, with the reader's mismatch texts.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"
#include "cv/base/json.hpp"
#include "cv/slsk/client/bounds.hpp"

namespace cv::slsk::detail {

inline cv::Status require_object(const cv::json::Value& value, std::string_view record) {
  if (value.is_object()) return {};
  return cv::fail(
      fmt::format("invalid type: {}, expected struct {}", cv::json::describe(value), record));
}

inline const cv::json::Value* member(const cv::json::Value& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

inline cv::Status mismatch(const char* key, const cv::json::Value& v, std::string_view expected) {
  return cv::fail(
      fmt::format("`{}`: invalid type: {}, expected {}", key, cv::json::describe(v), expected));
}

inline cv::Status read_text(const cv::json::Value& object, const char* key, std::string& out) {
  const cv::json::Value* v = member(object, key);
  if (v == nullptr) return cv::fail(fmt::format("missing field `{}`", key));
  if (!v->is_string()) return mismatch(key, *v, "a string");
  out = v->get<std::string>();
  return {};
}

// Absent and null both leave `out` empty.
inline cv::Status read_opt_text(const cv::json::Value& object, const char* key,
                                std::optional<std::string>& out) {
  const cv::json::Value* v = member(object, key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return mismatch(key, *v, "a string");
  out = v->get<std::string>();
  return {};
}

// Absent keeps `out`; present, it must be a boolean (null is none).
inline cv::Status read_flag(const cv::json::Value& object, const char* key, bool& out) {
  const cv::json::Value* v = member(object, key);
  if (v == nullptr) return {};
  if (!v->is_boolean()) return mismatch(key, *v, "a boolean");
  out = v->get<bool>();
  return {};
}

// Drops the objects of an array whose text member `key` fails `fits`, counting them.
template <class Fits>
void refuse_named(cv::json::Value& list, const char* key, Fits&& fits, RefusedRows& refused) {
  if (!list.is_array()) return;
  auto& rows = list.get_ref<cv::json::Value::array_t&>();
  std::erase_if(rows, [&](const cv::json::Value& row) {
    const cv::json::Value* name = row.is_object() ? member(row, key) : nullptr;
    if (name == nullptr || !name->is_string() || fits(name->get_ref<const std::string&>()))
      return false;
    refused.add();
    return true;
  });
}

}  // namespace cv::slsk::detail
