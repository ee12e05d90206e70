/*
 * Turns strings, numbers and nested values into JSON text, either appended to a std::string or
 * written through a raw pointer by the functions ending in _at. Those pointer forms check no room
 * themselves: the caller must provide enough, and gets back the position just past the last byte
 * written. Writer builds on the appending forms and adds the punctuation. Each of its values, keys
 * and opening brackets first passes through separate(), which decides on a comma from the
 * has_member_ stack and the after_key_ flag. Writer does not check that begins, keys and ends pair
 * up, so the calls must come in a valid order.
 */
#include "cv/base/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "cv/base/utf8.hpp"

namespace cv::json {

void write_string(std::string& out, std::string_view text) {
  // One escaper for both forms: written in place within the bound, then cut to its end.
  const std::size_t start = out.size();
  // The returned length counts from buf, so it includes the text that was already in out. Growing
  // may move the buffer, so text must not point into out itself.
  out.resize_and_overwrite(start + string_bound(text.size()), [&](char* buf, std::size_t) {
    return static_cast<std::size_t>(write_string_at(buf + start, text) - buf);
  });
}

char* write_string_at(char* at, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  *at++ = '"';
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    // Printable ASCII is copied as it is, and so is 0x7f, which JSON lets stand unescaped.
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      *at++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x80) {
      char32_t cp = 0;
      // Decoding only checks the sequence and gives its length; the code point itself goes unused
      // and the original bytes are copied.
      const size_t len = utf8::decode(text, i, cp);
      if (len == 0) {
        std::memcpy(at, utf8::kReplacement.data(), utf8::kReplacement.size());
        at += utf8::kReplacement.size();
        // Only one byte is skipped, so decoding starts again at the very next byte and valid text
        // after a bad byte is kept.
        ++i;
      } else {
        std::memcpy(at, p + i, len);
        at += len;
        i += len;
      }
      continue;
    }
    *at++ = '\\';
    switch (c) {
      case '"':
        *at++ = '"';
        break;
      case '\\':
        *at++ = '\\';
        break;
      case '\b':
        *at++ = 'b';
        break;
      case '\t':
        *at++ = 't';
        break;
      case '\n':
        *at++ = 'n';
        break;
      case '\f':
        *at++ = 'f';
        break;
      case '\r':
        *at++ = 'r';
        break;
      default:
        // Only bytes below 0x20 get here, so the first two hex digits are zero. 0x1b gives "u00",
        // then '1' and 'b'.
        std::memcpy(at, "u00", 3);
        at += 3;
        *at++ = kHex[c >> 4];
        *at++ = kHex[c & 0xF];
    }
    ++i;
  }
  *at++ = '"';
  return at;
}

// The longest value, -9223372036854775808, takes 20 characters. The conversion's error code is not
// looked at, so kNumberBound has to cover that.
char* write_i64_at(char* at, std::int64_t value) {
  return std::to_chars(at, at + kNumberBound, value).ptr;
}

char* write_u64_at(char* at, std::uint64_t value) {
  return std::to_chars(at, at + kNumberBound, value).ptr;
}

char* write_f64_at(char* at, double value) {
  // Rare in a row (the gains): the one formatting routine, then its text.
  thread_local std::string text;
  // The buffer belongs to the thread and is reused, so repeated calls seldom allocate and threads
  // never share it.
  text.clear();
  write_f64(text, value);
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

void write_i64(std::string& out, std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void write_u64(std::string& out, std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// A finite value always gets a point or an exponent, so a reader can tell it from an integer: 1500
// becomes 1500.0 and 1e16 becomes 1e+16.
void write_f64(std::string& out, double value) {
  // JSON has no notation for NaN or the infinities.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Both zeros compare equal here, so the sign has to come from signbit.
  if (value == 0.0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)XX
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  bool negative = false;
  if (sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  size_t e_pos = sci.find('e');
  std::string digits;
  // Dropping the point leaves the bare digits: 1.2345e+02 gives "12345" with exponent 2.
  for (char ch : sci.substr(0, e_pos))
    if (ch != '.') digits.push_back(ch);
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars accepts a leading minus but not a plus.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  if (negative) out.push_back('-');
  // Within this range the number is written out in full. 123.45 has exponent 2, so int_len is 3
  // and the point goes after "123"; 1500 has digits "15" and int_len 4, so two zeros are added.
  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      const size_t int_len = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out.push_back('.');
        out.append(digits, int_len);
      }
    } else {
      out += "0.";
      // For 0.001 the exponent is -3, so two zeros go between "0." and the digit 1.
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  // The exponent is written without padding, so 1.5e-07 comes out as 1.5e-7.
  write_i64(out, exponent < 0 ? -exponent : exponent);
}

std::string quote(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

std::string f64_text(double value) {
  std::string out;
  write_f64(out, value);
  return out;
}

// For {"a":1,"b":2} the key "a" finds false on the stack, writes no comma and sets it to true. The
// value 1 only clears after_key_, and the key "b" then finds true and writes the comma.
void Writer::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // With nothing open there is no separator, so a second top-level value would follow the first
  // directly.
  if (!has_member_.empty()) {
    if (has_member_.back()) out_.push_back(',');
    has_member_.back() = true;
  }
}

Writer& Writer::begin_object() {
  separate();
  out_.push_back('{');
  has_member_.push_back(false);
  return *this;
}

// Commas go before members, so none is left over at the end. The parent's flag was already set by
// the matching begin, and without such a begin pop_back would run on an empty stack.
Writer& Writer::end_object() {
  out_.push_back('}');
  has_member_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  separate();
  out_.push_back('[');
  has_member_.push_back(false);
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  has_member_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  separate();
  write_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

Writer& Writer::value(std::string_view text) {
  separate();
  write_string(out_, text);
  return *this;
}

Writer& Writer::value(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::value(double v) {
  separate();
  write_f64(out_, v);
  return *this;
}

// The text goes out unchecked and must be one complete JSON value, since it counts as a single
// member.
Writer& Writer::raw(std::string_view json_text) {
  separate();
  out_.append(json_text);
  return *this;
}

}  // namespace cv::json
