#pragma once
// JSON values (nlohmann's DOM), the strict reader and the value writer.
// Heavy header: include it only where values are read or built.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"
#include "cv/base/json_writer.hpp"

namespace cv::json {

// Objects keep their members sorted by key (byte order), so a value written with
// write_value has its keys in ascending order whatever order they were set in.
using Value = nlohmann::json;

// A document as read, for the readers of large replies: each object is a flat list of its
// members in the order the text gave them, looked up linearly, so reading one costs no map
// node per member. The accessors are Value's (find, contains, value, items, ...); written
// with nlohmann's dump it keeps the text's order.
using FlatValue = nlohmann::ordered_json;

struct ParseOptions {
  // Arrays and objects nested deeper than this fail.
  int max_depth = 128;
  // A member name given twice fails.
  bool refuse_duplicate_keys = true;
};

// Reads exactly one JSON value; only JSON white space may surround it.
// Integers without fraction or exponent stay integers (unsigned when not negative,
// signed when negative); every other number is a 64-bit float.
Result<Value> parse_strict(std::string_view text, const ParseOptions& options = {});
// The same reader, with the same checks and texts, into a flat document.
Result<FlatValue> parse_strict_flat(std::string_view text, const ParseOptions& options = {});

// Writes a value by the writer's rules (compact, object keys in byte order).
void write_value(std::string& out, const Value& value);
std::string to_text(const Value& value);

// The reader's description of a value's kind, e.g. `string "7"`, `floating point 7.0`.
std::string describe(const Value& value);
std::string describe(const FlatValue& value);

// Typed conversions with the reader's mismatch texts ("invalid type: string \"7\", expected i64").
Result<std::int64_t> as_i64(const Value& v);
Result<std::uint64_t> as_u64(const Value& v);
Result<std::uint32_t> as_u32(const Value& v);
Result<std::uint16_t> as_u16(const Value& v);
Result<double> as_f64(const Value& v);
Result<bool> as_bool(const Value& v);
Result<std::string> as_string(const Value& v);

// The same conversions of a flat document's values; named apart, since callers hand the
// conversions above around as functions.
namespace flat {
Result<std::int64_t> as_i64(const FlatValue& v);
Result<std::uint64_t> as_u64(const FlatValue& v);
Result<std::uint32_t> as_u32(const FlatValue& v);
Result<std::uint16_t> as_u16(const FlatValue& v);
Result<double> as_f64(const FlatValue& v);
Result<bool> as_bool(const FlatValue& v);
Result<std::string> as_string(const FlatValue& v);
}  // namespace flat

}  // namespace cv::json
