/*
 * Reads JSON text strictly into nlohmann's values, writes values back as compact text, and takes
 * typed values out of them with errors that say what was found. One recursive parser serves both
 * the map-based and the flat value; all its depths share a cursor and a stack of object members.
 * It stops at the first error and reports the cursor's position. The typed readers exist once as
 * templates, with overloads for each value type. They rely on how the parser stores numbers:
 * negative integers signed, others unsigned.
 */
#include "cv/base/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cv/base/utf8.hpp"

namespace cv::json {

namespace {

// Objects larger than this find a key given twice through an index instead of a scan.
constexpr std::size_t kScannedMembers = 16;

// Reads into V, nlohmann's map-based value or its flat one. An object's members are
// gathered on one stack shared by all depths and moved into the object when it closes.
template <class V>
class Parser {
 public:
  // Keeps a view of the text and a reference to the options, so both must outlive the parser. An
  // object parses one text, since the cursor is not set back.
  Parser(std::string_view text, const ParseOptions& options) : s_(text), opt_(options) {}

  Result<V> parse() {
    skip_ws();
    V v;
    if (auto st = parse_value(v, 0); !st) return std::unexpected(st.error());
    skip_ws();
    // The text must hold exactly one value: `1 2` fails here.
    if (i_ != s_.size()) return fail_here("trailing characters");
    return v;
  }

 private:
  std::unexpected<Error> fail_here(std::string_view what) const {
    size_t line = 1, col = 1;
    for (size_t k = 0; k < i_ && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    return std::unexpected(Error(fmt::format("{} at line {} column {}", what, line, col)));
  }

  // Takes only the four characters JSON allows as white space, so a form feed or a non-breaking
  // space is an error.
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // A text that ends early, such as `tru`, gives a shorter piece and does not match. What follows
  // the word is left to the caller, so `nullx` fails at the x.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) == word) {
      i_ += word.size();
      return true;
    }
    return false;
  }

  // Chooses by the first character, so the caller must have skipped white space. Only objects and
  // arrays add to the depth: with a max_depth of 2, `[[1]]` passes and `[[[1]]]` fails.
  Status parse_value(V& out, int depth) {
    if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
    char c = s_[i_];
    switch (c) {
      case '{':
        return parse_object(out, depth + 1);
      case '[':
        return parse_array(out, depth + 1);
      case '"': {
        std::string str;
        if (auto st = parse_string(str); !st) return st;
        out = std::move(str);
        return {};
      }
      case 't':
        if (literal("true")) {
          out = true;
          return {};
        }
        break;
      case 'f':
        if (literal("false")) {
          out = false;
          return {};
        }
        break;
      case 'n':
        if (literal("null")) {
          out = nullptr;
          return {};
        }
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
    }
    return fail_here("expected value");
  }

  // The member of the open object (its first at `base`) named `key`, if any.
  std::size_t find_member(std::size_t base, const std::string& key,
                          std::unordered_map<std::string, std::size_t>& index) {
    // Entries below base belong to enclosing objects that are still open, and their keys must not
    // count as duplicates here.
    const std::size_t count = members_.size() - base;
    if (count <= kScannedMembers && index.empty()) {
      for (std::size_t k = base; k < members_.size(); ++k)
        if (members_[k].first == key) return k;
      return npos;
    }
    // Reached first when the object holds 17 members, which are all entered now; parse_object adds
    // the later ones. The stored positions stay right because nested objects take their own
    // entries off the stack again.
    if (index.empty())
      for (std::size_t k = base; k < members_.size(); ++k) index.emplace(members_[k].first, k);
    auto it = index.find(key);
    return it == index.end() ? npos : it->second;
  }

  Status parse_object(V& out, int depth) {
    // Each depth uses a level of the call stack, so deep nesting is refused before it can exhaust
    // it.
    if (depth > opt_.max_depth) return fail_here("recursion limit exceeded");
    ++i_;  // {
    out = V::object();
    skip_ws();
    if (eat('}')) return {};
    // From here up the stack belongs to this object. Each way out must bring it back to base, or
    // the enclosing object would take these members for its own.
    const std::size_t base = members_.size();
    std::unordered_map<std::string, std::size_t> index;  // built for large objects only
    while (true) {
      skip_ws();
      // Also refuses a trailing comma: in `{"a":1,}` a `}` stands where a key must follow.
      if (i_ >= s_.size() || s_[i_] != '"') return drop(base, fail_here("key must be a string"));
      std::string key;
      if (auto st = parse_string(key); !st) return drop(base, st);
      skip_ws();
      if (!eat(':')) return drop(base, fail_here("expected `:`"));
      skip_ws();
      // Read into a local and not into a slot of members_, because objects nested in the value
      // push onto that vector and may move its storage.
      V member;
      if (auto st = parse_value(member, depth); !st) return drop(base, st);
      // Looked up after the value has been read, when the stack again ends with this object's own
      // members.
      if (const std::size_t seen = find_member(base, key, index); seen != npos) {
        if (opt_.refuse_duplicate_keys)
          return drop(base, fail_here(fmt::format("duplicate field `{}`", key)));
        // The member keeps its first place: `{"a":1,"b":2,"a":3}` gives a = 3 before b = 2 in the
        // flat value.
        members_[seen].second = std::move(member);  // the last one given stands
      } else {
        // Must come before the next line, which moves the key away and changes the size used as
        // its position.
        if (!index.empty()) index.emplace(key, members_.size());
        members_.emplace_back(std::move(key), std::move(member));
      }
      skip_ws();
      if (eat(',')) continue;
      if (eat('}')) {
        close_object(out, base);
        return {};
      }
      return drop(base, fail_here("expected `,` or `}`"));
    }
  }

  void close_object(V& out, std::size_t base) {
    auto& object = out.template get_ref<typename V::object_t&>();
    // Decided at compile time: the flat object is a vector and can reserve, while the map cannot.
    if constexpr (requires { object.reserve(std::size_t{}); }) {
      // The flat list: exactly sized, members in the text's order.
      object.reserve(members_.size() - base);
      for (std::size_t k = base; k < members_.size(); ++k)
        object.emplace_back(std::move(members_[k].first), std::move(members_[k].second));
    } else {
      // emplace would keep the first of two equal keys, but parse_object has already merged them.
      for (std::size_t k = base; k < members_.size(); ++k)
        object.emplace(std::move(members_[k].first), std::move(members_[k].second));
    }
    // Shrinking keeps the vector's capacity, so later objects can reuse the storage.
    members_.resize(base);
  }

  // Takes the open object's members off the stack and passes the error on; each enclosing object
  // does the same in turn.
  Status drop(std::size_t base, Status st) {
    members_.resize(base);
    return st;
  }
  Status drop(std::size_t base, std::unexpected<Error> failure) {
    members_.resize(base);
    return failure;
  }

  Status parse_array(V& out, int depth) {
    if (depth > opt_.max_depth) return fail_here("recursion limit exceeded");
    ++i_;  // [
    out = V::array();
    auto& elements = out.template get_ref<typename V::array_t&>();
    skip_ws();
    // Only an empty array may close here. In `[1,]` the bracket after the comma reaches
    // parse_value and fails as "expected value".
    if (eat(']')) return {};
    while (true) {
      skip_ws();
      // Read in place: nothing else touches this array while an element is read.
      if (auto st = parse_value(elements.emplace_back(), depth); !st) return st;
      skip_ws();
      if (eat(',')) continue;
      if (eat(']')) return {};
      return fail_here("expected `,` or `]`");
    }
  }

  // Moves the cursor only when all four digits are good. On false v may hold part of a number and
  // must not be used.
  bool hex4(std::uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = s_[i_ + k];
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= h - '0';
      else if (h >= 'a' && h <= 'f')
        v |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F')
        v |= h - 'A' + 10;
      else
        return false;
    }
    i_ += 4;
    return true;
  }

  // Copies the text in runs between escapes, not byte by byte: `ab\ncd` appends "ab", a line feed,
  // then "cd". out must come in empty, since the UTF-8 check at the end covers all of it.
  Status parse_string(std::string& out) {
    ++i_;  // opening quote
    size_t run_start = i_;
    while (true) {
      if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
      // Unsigned, because bytes of multi-byte characters would be negative in a signed char and
      // pass for control characters.
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        out.append(s_.substr(run_start, i_ - run_start));
        ++i_;
        break;
      }
      if (c < 0x20) return fail_here("control character while parsing a string");
      if (c != '\\') {
        ++i_;
        continue;
      }
      out.append(s_.substr(run_start, i_ - run_start));
      ++i_;
      if (i_ >= s_.size()) return fail_here("EOF while parsing a string");
      char e = s_[i_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return fail_here("invalid escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (s_.substr(i_, 2) == "\\u") {
              i_ += 2;
              if (!hex4(low)) return fail_here("invalid escape");
              if (low >= 0xDC00 && low <= 0xDFFF) {
                // Joins the ten low bits of each half: D83D and DE00 give 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              } else {
                return fail_here("lone leading surrogate in hex escape");
              }
            } else {
              return fail_here("lone leading surrogate in hex escape");
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail_here("lone trailing surrogate in hex escape");
          }
          utf8::append(out, cp);
          break;
        }
        default:
          return fail_here("invalid escape");
      }
      // The next run starts behind the escape, so its raw characters are not copied as well.
      run_start = i_;
    }
    // Raw bytes were copied without a look at their encoding, so the finished string is checked
    // once as a whole.
    if (!utf8::is_valid(out)) return fail_here("invalid UTF-8 in string");
    return {};
  }

  // Walks JSON's grammar before converting, because from_chars is more lenient: it would take "01"
  // or "1." without complaint.
  Status parse_number(V& out) {
    size_t start = i_;
    bool negative = eat('-');
    if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) return fail_here("invalid number");
    if (s_[i_] == '0') {
      ++i_;
      // A leading zero stands alone: `0` and `0.5` pass, `01` does not.
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return fail_here("invalid number");
    } else {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    bool is_float = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) return fail_here("invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) return fail_here("invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    std::string_view text = s_.substr(start, i_ - start);
    if (!is_float) {
      // The sign picks the stored type: `-5` becomes a signed integer and `5` an unsigned one,
      // which gives the full range up to 18446744073709551615.
      if (negative) {
        std::int64_t v;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
          out = v;
          return {};
        }
      } else {
        std::uint64_t v;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
          out = v;
          return {};
        }
      }
    }
    // Integers too large for 64 bits come here as well and lose precision: 18446744073709551616 is
    // kept as a double.
    double d;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    // `1e999` is refused and does not become infinity.
    if (r.ec == std::errc::result_out_of_range) return fail_here("number out of range");
    if (r.ec != std::errc()) return fail_here("invalid number");
    out = d;
    return {};
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::string_view s_;
  const ParseOptions& opt_;
  size_t i_ = 0;
  std::vector<std::pair<std::string, V>> members_;
};

// For a value of the wrong kind: "invalid type: boolean `true`, expected i64".
template <class V>
std::unexpected<Error> mismatch(const V& v, std::string_view expected) {
  return std::unexpected(
      Error(fmt::format("invalid type: {}, expected {}", describe(v), expected)));
}

// For a value of the right kind that does not fit, so the text says "invalid value" where mismatch
// says "invalid type".
template <class V>
std::unexpected<Error> out_of_range(const V& v, std::string_view expected) {
  return std::unexpected(
      Error(fmt::format("invalid value: {}, expected {}", describe(v), expected)));
}

}  // namespace

Result<Value> parse_strict(std::string_view text, const ParseOptions& options) {
  return Parser<Value>(text, options).parse();
}

Result<FlatValue> parse_strict_flat(std::string_view text, const ParseOptions& options) {
  return Parser<FlatValue>(text, options).parse();
}

// Appends to out without white space, calling itself for nested values. Members come in the order
// the value holds them.
void write_value(std::string& out, const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
    // JSON has no form for binary or discarded values, so they are written as null and do not read
    // back as they were.
    case Value::value_t::binary:
      out += "null";
      return;
    case Value::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::number_integer:
      write_i64(out, value.get<std::int64_t>());
      return;
    case Value::value_t::number_unsigned:
      write_u64(out, value.get<std::uint64_t>());
      return;
    case Value::value_t::number_float:
      write_f64(out, value.get<double>());
      return;
    case Value::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, element);
      }
      out.push_back(']');
      return;
    }
    case Value::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, k);
        out.push_back(':');
        write_value(out, v);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string to_text(const Value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

namespace {

template <class V>
std::string describe_any(const V& v) {
  switch (v.type()) {
    case V::value_t::null:
      return "null";
    case V::value_t::boolean:
      return fmt::format("boolean `{}`", v.template get<bool>());
    case V::value_t::number_integer:
      return fmt::format("integer `{}`", v.template get<std::int64_t>());
    case V::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.template get<std::uint64_t>());
    case V::value_t::number_float:
      return fmt::format("floating point `{}`", f64_text(v.template get<double>()));
    case V::value_t::string:
      return fmt::format("string {}", quote(v.template get_ref<const std::string&>()));
    // Arrays and objects are named by kind only, which keeps messages short however large the
    // value is.
    case V::value_t::array:
      return "sequence";
    case V::value_t::object:
      return "map";
    default:
      return "unknown value";
  }
}

template <class V>
Result<std::int64_t> as_i64_any(const V& v) {
  // nlohmann's is_number_integer is also true for unsigned values, so these are excluded here and
  // get the range check below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.template get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.template get<std::uint64_t>();
    // Compared as unsigned before the cast: 9223372036854775808, one above the largest i64, is
    // refused and does not turn negative.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return out_of_range(v, "i64");
    return static_cast<std::int64_t>(u);
  }
  return mismatch(v, "i64");
}

template <class V>
Result<std::uint64_t> as_u64_any(const V& v) {
  if (v.is_number_unsigned()) return v.template get<std::uint64_t>();
  // Only signed storage is left here. The parser uses it for negative numbers, but a value built
  // in code from a plain int is stored signed too and is refused even when positive.
  if (v.is_number_integer()) return out_of_range(v, "u64");
  return mismatch(v, "u64");
}

template <class V>
Result<std::uint32_t> as_u32_any(const V& v) {
  if (v.is_number_unsigned()) {
    auto u = v.template get<std::uint64_t>();
    // Checked before the cast, which would silently drop the high bits: 4294967296 would become 0.
    if (u > std::numeric_limits<std::uint32_t>::max()) return out_of_range(v, "u32");
    return static_cast<std::uint32_t>(u);
  }
  if (v.is_number_integer()) return out_of_range(v, "u32");
  return mismatch(v, "u32");
}

template <class V>
Result<std::uint16_t> as_u16_any(const V& v) {
  if (v.is_number_unsigned()) {
    auto u = v.template get<std::uint64_t>();
    // 65535 is the largest accepted; 65536 gives "invalid value: integer `65536`, expected u16".
    if (u > std::numeric_limits<std::uint16_t>::max()) return out_of_range(v, "u16");
    return static_cast<std::uint16_t>(u);
  }
  if (v.is_number_integer()) return out_of_range(v, "u16");
  return mismatch(v, "u16");
}

template <class V>
Result<double> as_f64_any(const V& v) {
  // Takes integers as well as floating point; those beyond 2^53 may be rounded.
  if (v.is_number()) return v.template get<double>();
  return mismatch(v, "f64");
}

template <class V>
Result<bool> as_bool_any(const V& v) {
  // No conversion from other kinds: neither 1 nor the string "true" counts as a boolean.
  if (v.is_boolean()) return v.template get<bool>();
  return mismatch(v, "a boolean");
}

template <class V>
Result<std::string> as_string_any(const V& v) {
  if (v.is_string()) return v.template get<std::string>();
  return mismatch(v, "a string");
}

}  // namespace

std::string describe(const Value& v) {
  return describe_any(v);
}
std::string describe(const FlatValue& v) {
  return describe_any(v);
}

Result<std::int64_t> as_i64(const Value& v) {
  return as_i64_any(v);
}
Result<std::uint64_t> as_u64(const Value& v) {
  return as_u64_any(v);
}
Result<std::uint32_t> as_u32(const Value& v) {
  return as_u32_any(v);
}
Result<std::uint16_t> as_u16(const Value& v) {
  return as_u16_any(v);
}
Result<double> as_f64(const Value& v) {
  return as_f64_any(v);
}
Result<bool> as_bool(const Value& v) {
  return as_bool_any(v);
}
Result<std::string> as_string(const Value& v) {
  return as_string_any(v);
}

namespace flat {
// The flat value follows the same rules and gives the same error texts, since both sets of
// functions use the same templates.
Result<std::int64_t> as_i64(const FlatValue& v) {
  return as_i64_any(v);
}
Result<std::uint64_t> as_u64(const FlatValue& v) {
  return as_u64_any(v);
}
Result<std::uint32_t> as_u32(const FlatValue& v) {
  return as_u32_any(v);
}
Result<std::uint16_t> as_u16(const FlatValue& v) {
  return as_u16_any(v);
}
Result<double> as_f64(const FlatValue& v) {
  return as_f64_any(v);
}
Result<bool> as_bool(const FlatValue& v) {
  return as_bool_any(v);
}
Result<std::string> as_string(const FlatValue& v) {
  return as_string_any(v);
}
}  // namespace flat

}  // namespace cv::json
