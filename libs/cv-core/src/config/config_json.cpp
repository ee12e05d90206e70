#include "cv/core/config/config_json.hpp"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "config_walk.hpp"

namespace cv::core::config {

namespace {

// The double whose shortest text is the float's shortest text, so 0.1f is sent as 0.1
// and not as 0.10000000149011612.
double widen(float f) {
  if (!std::isfinite(f)) return static_cast<double>(f);
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0.0;
  std::from_chars(buf, end, d);
  return d;
}

// A value as the page gets it: tables as objects, an absent optional as null, paths as
// their text, floats by their own shortest text.
template <class T>
void write_value(cv::json::Writer& w, const T& v) {
  if constexpr (detail::kIsSection<T>) {
    w.begin_object();
    detail::for_each_field(v, [&](std::string_view key, const auto& field, bool secret) {
      w.key(key);
      if (secret)
        w.null();
      else
        write_value(w, field);
    });
    w.end_object();
  } else if constexpr (records::kIsOptional<T>) {
    if (v)
      write_value(w, *v);
    else
      w.null();
  } else if constexpr (records::kIsList<T>) {
    w.begin_array();
    for (const auto& entry : v) write_value(w, entry);
    w.end_array();
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    w.value(v.native());
  } else if constexpr (std::is_same_v<T, float>) {
    w.value(widen(v));
  } else {
    w.value(v);
  }
}

}  // namespace

Status write_config_json(cv::json::Writer& w, const AppConfig& c) {
  if (auto ok = check_paths_utf8(c); !ok) return ok;
  write_value(w, c);
  return {};
}

}  // namespace cv::core::config
