#pragma once
// Reading one result row into a record, column by column, with one check at the end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cv/core/db/sqlite.hpp"

namespace cv::core::db::detail {

// Keeps the first failed read; the reads after it do nothing. A row reader lists its
// columns one read a line and answers finish(record): the first failure, as an early
// return after each read would, or the record.
class RowReader {
 public:
  explicit RowReader(const Statement& stmt) : stmt_(stmt) {}

  // The column at `column`, read with `read` (one of the col:: readers or the same shape).
  template <class T, class V>
  void read(T& field, Result<V> (*read)(const Statement&, int), int column) {
    if (error_) return;
    auto value = read(stmt_, column);
    if (!value) {
      error_ = std::move(value.error());
      return;
    }
    field = std::move(*value);
  }

  // The column named `name`; a missing column fails like a failed read.
  template <class T, class V>
  void read(T& field, Result<V> (*read)(const Statement&, int), std::string_view name) {
    if (error_) return;
    auto at = col::index(stmt_, name);
    if (!at) {
      error_ = std::move(at.error());
      return;
    }
    this->read(field, read, *at);
  }

  template <class T>
  Result<T> finish(T record) {
    if (error_) return fail(std::move(*error_));
    return record;
  }

 private:
  const Statement& stmt_;
  std::optional<Error> error_;
};

// A TEXT column holding an enum by its stored text, read with the enum's
// `stored_value(T{}, text)` (declared beside the table's reader).
template <class T>
Result<T> stored_enum(const Statement& s, int i) {
  auto text = col::text(s, i);
  if (!text) return fail(std::move(text.error()));
  return stored_value(T{}, *text);
}

// The col:: reader for a field of type T, for rows read from a field list.
template <class T>
constexpr auto column_reader() {
  if constexpr (std::is_same_v<T, std::int64_t>)
    return col::i64;
  else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>)
    return col::opt_i64;
  else if constexpr (std::is_same_v<T, std::string>)
    return col::text;
  else if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return col::opt_text;
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return col::u32;
  else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>)
    return col::opt_u32;
  else if constexpr (std::is_same_v<T, bool>)
    return col::flag;
  else if constexpr (std::is_enum_v<T>)
    return stored_enum<T>;
  else
    static_assert(sizeof(T) == 0, "no column reader for this type");
}

// An INTEGER column stored signed and held unsigned (a negative value wraps).
inline Result<std::uint64_t> i64_as_u64(const Statement& s, int i) {
  auto v = col::i64(s, i);
  if (!v) return fail(std::move(v.error()));
  return static_cast<std::uint64_t>(*v);
}

}  // namespace cv::core::db::detail
