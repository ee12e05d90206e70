#include "wire/config_json.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <type_traits>

#include "cv/core/records/record.hpp"

namespace corvane::wire {

namespace {

namespace config = cv::core::config;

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

// Each table of the file as one object, a secret as null.
#define CV_WIRE_SECTION_DECL(Section, LIST) \
  void write_section(cv::json::Writer& w, const config::Section& s);
CV_CONFIG_SECTIONS(CV_WIRE_SECTION_DECL)
#undef CV_WIRE_SECTION_DECL

// A value as the page gets it: tables as objects, an absent optional as null, paths as
// their text, floats by their own shortest text.
template <class T>
void write_setting(cv::json::Writer& w, const T& v) {
  if constexpr (cv::core::records::kIsOptional<T>) {
    if (v)
      write_setting(w, *v);
    else
      w.null();
  } else if constexpr (cv::core::records::kIsList<T>) {
    w.begin_array();
    for (const auto& entry : v) write_setting(w, entry);
    w.end_array();
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    w.value(v.native());
  } else if constexpr (std::is_same_v<T, float>) {
    w.value(widen(v));
  } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
    write_section(w, v);
  } else {
    w.value(v);
  }
}

#define CV_WIRE_SETTING(member, type, json_key, init, secrecy) \
  w.key(json_key);                                             \
  if (CV_CONFIG_IS_SECRET_##secrecy)                           \
    w.null();                                                  \
  else                                                         \
    write_setting(w, s.member);
#define CV_WIRE_SECTION(Section, LIST)                                \
  void write_section(cv::json::Writer& w, const config::Section& s) { \
    w.begin_object();                                                 \
    LIST(CV_WIRE_SETTING)                                             \
    w.end_object();                                                   \
  }
CV_CONFIG_SECTIONS(CV_WIRE_SECTION)
#undef CV_WIRE_SECTION

}  // namespace

cv::Status write_config_json(cv::json::Writer& w, const config::AppConfig& c) {
  if (auto ok = config::check_paths_utf8(c); !ok) return ok;
  const config::AppConfig& s = c;
  w.begin_object();
  CV_APP_CONFIG_FIELDS(CV_WIRE_SETTING)
  w.end_object();
  return {};
}

#undef CV_WIRE_SETTING

}  // namespace corvane::wire
