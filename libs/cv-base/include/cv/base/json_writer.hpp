#pragma once
// The one JSON writer for everything the system writes: compact, members in the
// order they are written, short escapes plus \u00xx for other control characters,
// shortest round-trip floats (".0" on whole values, exponent form outside 1e-5..1e16),
// NaN and infinities as null, invalid UTF-8 replaced by U+FFFD. It never fails.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/base/utf8.hpp"

namespace cv::json {

// A quoted JSON string.
void write_string(std::string& out, std::string_view text);
// A 64-bit float as the rules above say.
void write_f64(std::string& out, double value);
void write_i64(std::string& out, std::int64_t value);
void write_u64(std::string& out, std::uint64_t value);

// The same texts written at `at`, which has room for the bound; each answers the end.
// For a writer that sizes its text once for many values (a row of a long list).
constexpr std::size_t string_bound(std::size_t text_bytes) {
  return 6 * text_bytes + 2;  // every byte as \u00xx at most, and the quotes
}
inline constexpr std::size_t kNumberBound = 32;
char* write_string_at(char* at, std::string_view text);
char* write_f64_at(char* at, double value);
char* write_i64_at(char* at, std::int64_t value);
char* write_u64_at(char* at, std::uint64_t value);

std::string quote(std::string_view text);
std::string f64_text(double value);

// The JSON layer's names for the one UTF-8 rule (cv/base/utf8.hpp): every byte that is no
// part of a character replaced by U+FFFD, and whether there is none.
inline std::string sanitize_utf8(std::string_view text) {
  return utf8::sanitize(text);
}
inline bool is_valid_utf8(std::string_view text) {
  return utf8::is_valid(text);
}

class Writer {
 public:
  Writer() = default;
  explicit Writer(std::string&& into) : out_(std::move(into)) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // A member name; the next value is its value.
  Writer& key(std::string_view name);

  Writer& null();
  Writer& value(std::string_view text);
  Writer& value(const std::string& text) { return value(std::string_view(text)); }
  Writer& value(const char* text) { return value(std::string_view(text)); }
  Writer& value(bool b);
  template <std::signed_integral T>
  requires(!std::same_as<T, bool>) Writer& value(T v) {
    separate();
    write_i64(out_, static_cast<std::int64_t>(v));
    return *this;
  }
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Writer& value(T v) {
    separate();
    write_u64(out_, static_cast<std::uint64_t>(v));
    return *this;
  }
  Writer& value(double v);
  Writer& value(float v) { return value(static_cast<double>(v)); }
  template <class T>
  Writer& value(const std::optional<T>& v) {
    return v ? value(*v) : null();
  }
  // A piece of JSON text written as it stands (already serialised).
  Writer& raw(std::string_view json_text);
  // A value that `write(std::string&)` appends to the text itself, already serialised: a
  // long list's rows go straight into the answer.
  template <class Write>
  Writer& raw_with(Write&& write) {
    separate();
    std::forward<Write>(write)(out_);
    return *this;
  }

  template <class T>
  Writer& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }
  Writer& field_null(std::string_view name) { return key(name).null(); }
  Writer& field_raw(std::string_view name, std::string_view json_text) {
    return key(name).raw(json_text);
  }

  // Room for this many bytes of text in all, so a long answer grows once.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::size_t size() const { return out_.size(); }
  std::size_t capacity() const { return out_.capacity(); }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  std::vector<bool> has_member_;  // one entry per open object/array
  bool after_key_ = false;
};

}  // namespace cv::json
