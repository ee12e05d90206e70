#pragma once
// The settings record walked field by field, from the lists of config/config_fields.hpp.

#include <optional>
#include <string_view>

#include "cv/core/config/app_config.hpp"

namespace cv::core::config::detail {

// Whether T is one of the tables of the file (or the whole record).
template <class T>
inline constexpr bool kIsSection = false;
template <>
inline constexpr bool kIsSection<AppConfig> = true;
#define CV_CONFIG_SECTION_FLAG(Section, LIST) \
  template <>                                 \
  inline constexpr bool kIsSection<Section> = true;
CV_CONFIG_SECTIONS(CV_CONFIG_SECTION_FLAG)
#undef CV_CONFIG_SECTION_FLAG

template <class T>
inline constexpr bool kIsOptionalSection = false;
template <class T>
inline constexpr bool kIsOptionalSection<std::optional<T>> = kIsSection<T>;

// Calls f(key, value, secret) for each field of a table, in the file's order.
#define CV_CONFIG_VISIT_FIELD(member, type, key, init, secrecy) \
  f(std::string_view(key), s.member, CV_CONFIG_IS_SECRET_##secrecy);
#define CV_CONFIG_FOR_EACH_FIELD(Section, LIST)  \
  template <class F>                             \
  void for_each_field(const Section& s, F&& f) { \
    LIST(CV_CONFIG_VISIT_FIELD)                  \
  }
CV_CONFIG_SECTIONS(CV_CONFIG_FOR_EACH_FIELD)
CV_CONFIG_FOR_EACH_FIELD(AppConfig, CV_APP_CONFIG_FIELDS)
#undef CV_CONFIG_FOR_EACH_FIELD
#undef CV_CONFIG_VISIT_FIELD

// Calls f(value) for every value below `v` that is not a table, an optional or a list.
template <class T, class F>
void for_each_leaf(const T& v, F&& f) {
  if constexpr (kIsSection<T>) {
    for_each_field(v, [&](std::string_view, const auto& field, bool) { for_each_leaf(field, f); });
  } else if constexpr (records::kIsOptional<T>) {
    if (v) for_each_leaf(*v, f);
  } else if constexpr (records::kIsList<T>) {
    for (const auto& entry : v) for_each_leaf(entry, f);
  } else {
    f(v);
  }
}

}  // namespace cv::core::config::detail
