// Our own TOML writer: the file's layout is fixed (key order, one key a line, lists of two
// or more entries one a line), which a generic serialiser does not promise.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "config_walk.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/config/app_config.hpp"

namespace cv::core::config {

namespace {

constexpr std::string_view kBadPath = "path contains invalid UTF-8 characters";
constexpr std::string_view kBadText = "text contains invalid UTF-8 characters";

// Writes a TOML basic string. Bytes from 0x80 up pass through unchanged, so the text has to be
// valid UTF-8 already; serialize_config checks that before it writes anything.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass for a control character
    // in the test below.
    const auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Shortest text that reads back to the same value; TOML needs a dot or an exponent.
template <class F>
void append_float(std::string& out, F value) {
  // NaN and infinity are handled first, because their text has neither a dot nor an "e" and would
  // end up as "nan.0" or "inf.0".
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  // The value keeps its own type here: 0.1f gives "0.1", whereas the same value widened to double
  // would give 0.10000000149011612.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // A float 3 comes out as "3", which TOML would read back as an integer, so it becomes "3.0". A
  // text like "1e+20" is already a float and stays as it is.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Collects the file's text in one string. Output is strictly appended, so the order of calls is
// the order in the file, and a key belongs to the header written last before it.
class TomlText {
 public:
  void header(std::string_view name) {
    out_ += '\n';
    out_ += '[';
    out_ += name;
    out_ += "]\n";
  }
  void text(std::string_view key, std::string_view value) {
    begin(key);
    append_quoted(out_, value);
    out_ += '\n';
  }
  void optional_text(std::string_view key, const std::optional<std::string>& value) {
    // TOML has no null, so an absent value leaves no line at all; on reading, the missing key
    // keeps its default.
    if (value) text(key, *value);
  }
  void path(std::string_view key, const std::filesystem::path& value) { text(key, value.native()); }
  void optional_path(std::string_view key, const std::optional<std::filesystem::path>& value) {
    if (value) path(key, *value);
  }
  void boolean(std::string_view key, bool value) {
    begin(key);
    out_ += value ? "true\n" : "false\n";
  }
  void unsigned_int(std::string_view key, std::uint64_t value) {
    begin(key);
    out_ += std::to_string(value);
    out_ += '\n';
  }
  template <class F>
  void number(std::string_view key, F value) {
    begin(key);
    append_float(out_, value);
    out_ += '\n';
  }
  // Inline for zero or one entry; otherwise one entry a line, indented by four blanks.
  template <class T, class Append>
  void list(std::string_view key, const std::vector<T>& values, Append&& append) {
    begin(key);
    // One entry gives key = ["a"] on a single line. With two or more, each entry is followed by a
    // comma, the last one too, which TOML allows in arrays.
    if (values.size() <= 1) {
      out_ += '[';
      if (!values.empty()) append(out_, values.front());
      out_ += "]\n";
      return;
    }
    out_ += "[\n";
    for (const auto& v : values) {
      out_ += "    ";
      append(out_, v);
      out_ += ",\n";
    }
    out_ += "]\n";
  }

  // A key of any settings type, written by its type.
  void write(std::string_view key, const std::string& v) { text(key, v); }
  void write(std::string_view key, const std::optional<std::string>& v) { optional_text(key, v); }
  void write(std::string_view key, const std::filesystem::path& v) { path(key, v); }
  void write(std::string_view key, const std::optional<std::filesystem::path>& v) {
    optional_path(key, v);
  }
  // The list overloads are defined further down, after the helper functions they pass to list().
  void write(std::string_view key, const std::vector<std::filesystem::path>& v);
  void write(std::string_view key, const std::vector<std::string>& v);
  void write(std::string_view key, const std::vector<float>& v);
  void write(std::string_view key, bool v) { boolean(key, v); }
  void write(std::string_view key, float v) { number(key, v); }
  void write(std::string_view key, double v) { number(key, v); }
  void write(std::string_view key, std::uint16_t v) { unsigned_int(key, v); }
  void write(std::string_view key, std::uint32_t v) { unsigned_int(key, v); }

  // Moves the text out, so this is the last call on the writer.
  std::string take() { return std::move(out_); }

 private:
  void begin(std::string_view key) {
    // The key is written bare, without quotes, so it may hold only letters, digits, underscores
    // and dashes.
    out_ += key;
    out_ += " = ";
  }
  std::string out_;
};

// This and the next two functions give list() one call shape for its entries, whatever their type.
void quote_path(std::string& out, const std::filesystem::path& p) {
  append_quoted(out, p.native());
}
void quote_text(std::string& out, const std::string& s) {
  append_quoted(out, s);
}
void write_f32(std::string& out, float f) {
  append_float(out, f);
}

void TomlText::write(std::string_view key, const std::vector<std::filesystem::path>& v) {
  list(key, v, quote_path);
}
void TomlText::write(std::string_view key, const std::vector<std::string>& v) {
  list(key, v, quote_text);
}
void TomlText::write(std::string_view key, const std::vector<float>& v) {
  list(key, v, write_f32);
}

// A table is its header and its keys; an optional table left empty is not written.
template <class T>
void write_entry(TomlText& t, std::string_view key, const T& v) {
  if constexpr (detail::kIsSection<T>) {
    t.header(key);
    // The secrecy flag is ignored: a secret field goes into the file with its value, while the
    // JSON writer sends null for it.
    detail::for_each_field(
        v, [&](std::string_view k, const auto& field, bool) { write_entry(t, k, field); });
  } else if constexpr (detail::kIsOptionalSection<T>) {
    // This case has to be split off before the last branch, as TomlText has no overload for an
    // optional table.
    if (v) write_entry(t, key, *v);
  } else {
    t.write(key, v);
  }
}

// Visitor for for_each_leaf. Both flags start true and, once false, stay false; values that are
// neither a path nor a string fall to the empty template.
struct Utf8Check {
  bool paths = true;
  bool texts = true;
  void operator()(const std::filesystem::path& p) {
    paths = paths && cv::json::is_valid_utf8(p.native());
  }
  void operator()(const std::string& s) { texts = texts && cv::json::is_valid_utf8(s); }
  template <class T>
  void operator()(const T&) {}
};

Utf8Check check_utf8(const AppConfig& c) {
  Utf8Check check;
  // The visitor is passed by reference all the way down the walk, so the flags set in nested
  // tables and lists arrive in this object.
  detail::for_each_leaf(c, check);
  return check;
}

}  // namespace

// Kept apart from the text check because the JSON writer needs the path half alone. File names on
// Linux can hold arbitrary bytes, so a path may fail even when it names a real file.
Status check_paths_utf8(const AppConfig& c) {
  if (!check_utf8(c).paths) return fail(std::string(kBadPath));
  return {};
}

Result<std::string> serialize_config(const AppConfig& c) {
  if (auto ok = check_paths_utf8(c); !ok)
    return fail(std::move(ok.error()).with_context("serializing config"));
  // Texts come from TOML or JSON input and are valid already; checked anyway because one
  // bad byte would make the whole file unreadable at the next start.
  if (!check_utf8(c).texts)
    return fail(Error(std::string(kBadText)).with_context("serializing config"));

  TomlText t;
  // Fields go out in list order. TOML assigns a key after a [header] to that table, so plain root
  // keys must be listed ahead of the first section.
  detail::for_each_field(
      c, [&](std::string_view key, const auto& field, bool) { write_entry(t, key, field); });

  return t.take();
}

}  // namespace cv::core::config
