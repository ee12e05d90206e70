/*
 * Pins down the exact text the JSON helpers write and the exact inputs and error messages of the
 * strict reader. The writing tests compare with literal text, or set the in-place writers against
 * the appending ones. The reading tests send the same documents through the ordinary and the flat
 * parser, which must agree on values, failures and positions. The two object forms differ in
 * order: ordinary values write their keys sorted by byte, while flat ones keep the order of the
 * text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cv/base/json.hpp"
#include "cv/base/json_writer.hpp"

namespace {

using cv::json::f64_text;
using cv::json::parse_strict;
using cv::json::ParseOptions;
using cv::json::quote;

// Plain digits are used from 1e-5 up to just below 1e16, and an exponent outside that range: 1e-5
// gives 0.00001 but 9.99e-6 keeps its exponent. Whole numbers in plain form carry ".0" so that
// they read back as floats, the sign of negative zero survives, and NaN and the infinities become
// null because JSON has no form for them.
TEST(JsonWriter, FloatLayout) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {12.0, "12.0"},
      {12.5, "12.5"},
      {0.25, "0.25"},
      {245.0, "245.0"},
      {-3.5, "-3.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {9.99e-6, "9.99e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {2.5e20, "2.5e+20"},
      {-2.5e20, "-2.5e+20"},
      {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f64_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, FloatsReadBackExactly) {
  // The comparison is exact on purpose. The sum 0.2 + 0.1 is not the double nearest 0.3, so text
  // rounded to fewer digits would read back as another value.
  for (double v : {0.1, 0.2 + 0.1, 1e-5, 123.456, 6.02214076e23, 5e-324, 1e16 - 2}) {
    auto parsed = parse_strict(f64_text(v));
    ASSERT_TRUE(parsed) << f64_text(v);
    EXPECT_EQ(parsed->get<double>(), v);
  }
}

TEST(JsonWriter, StringEscapes) {
  EXPECT_EQ(quote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(quote("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(quote(std::string("\x01\x1f\x00", 3)), R"("\u0001\u001f\u0000")");
  // The slash, valid non-ASCII text and DEL pass through unescaped.
  EXPECT_EQ(quote("/ é 日本 \x7f"), "\"/ é 日本 \x7f\"");
  // Invalid UTF-8 (a lone continuation byte, a truncated sequence, an overlong form) is replaced.
  EXPECT_EQ(quote("a\x80z"), "\"a\xEF\xBF\xBDz\"");
  // Each bad byte gets its own U+FFFD, so this cut sequence of two bytes yields two replacements
  // rather than one.
  EXPECT_EQ(quote("\xE6\x97"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(quote("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// The writers into a text sized once write what the appending ones write, within their bound.
TEST(JsonWriter, WritersInPlaceMatchTheAppendingOnes) {
  // The last entry grows the most: 300 control characters at six characters each make 1800, and
  // the quotes bring it to 1802. The bound for a text of 300 bytes has to be at least that.
  const std::string texts[] = {"",
                               "plain ascii words",
                               "quote \" backslash \\ slash /",
                               std::string("nul \0 bell \a esc \x1b del \x7f", 24),
                               "\b\t\n\f\r",
                               "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
                               "cut \xC3",
                               "stray \x80\xBF continuation",
                               "overlong \xC0\xAF, surrogate \xED\xA0\x80, past \xF4\x90\x80\x80",
                               std::string(300, '\x01')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(quote(text));
    std::string expected;
    cv::json::write_string(expected, text);
    std::string got(cv::json::string_bound(text.size()), '\0');
    // The in-place writer returns the position just past its last character, so the distance from
    // the start is the length to cut the buffer to.
    got.resize(static_cast<size_t>(cv::json::write_string_at(got.data(), text) - got.data()));
    EXPECT_EQ(got, expected);
  }
  const double reals[] = {0.0,
                          -0.0,
                          1.0,
                          -6.5,
                          0.98,
                          1e-5,
                          1.2345678901234567e-7,
                          1e16,
                          -1.7976931348623157e308,
                          5e-324,
                          std::nan(""),
                          -INFINITY};
  for (const double v : reals) {
    // One fixed bound serves every number. The longest here is -1.7976931348623157e+308 with 24
    // characters.
    std::string got(cv::json::kNumberBound, '\0');
    got.resize(static_cast<size_t>(cv::json::write_f64_at(got.data(), v) - got.data()));
    EXPECT_EQ(got, f64_text(v)) << v;
  }
  // The smallest value is the delicate one, as its magnitude does not fit in a signed 64-bit
  // integer.
  for (const std::int64_t v : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1},
                               std::int64_t{0}, std::numeric_limits<std::int64_t>::max()}) {
    std::string got(cv::json::kNumberBound, '\0');
    got.resize(static_cast<size_t>(cv::json::write_i64_at(got.data(), v) - got.data()));
    EXPECT_EQ(got, std::to_string(v));
  }
  std::string got(cv::json::kNumberBound, '\0');
  const auto most = std::numeric_limits<std::uint64_t>::max();
  got.resize(static_cast<size_t>(cv::json::write_u64_at(got.data(), most) - got.data()));
  EXPECT_EQ(got, std::to_string(most));
}

TEST(JsonWriter, CompactOrderedMembers) {
  // The writer places the commas itself. An empty optional still writes its key, with null, and
  // field_raw inserts its text as it stands, so that text must already be valid JSON.
  cv::json::Writer w;
  w.begin_object()
      .field("t", "end")
      .field("id", "p1")
      .field("index", std::optional<std::uint64_t>{})
      .key("queue")
      .begin_array()
      .value(1)
      .value(-2)
      .value(true)
      .end_array()
      .field("position", 12.0)
      .field_raw("raw", "{\"a\":1}")
      .end_object();
  EXPECT_EQ(
      w.str(),
      R"({"t":"end","id":"p1","index":null,"queue":[1,-2,true],"position":12.0,"raw":{"a":1}})");
}

TEST(JsonValue, ObjectsWriteKeysInByteOrder) {
  // Keys are assigned out of order on purpose. Capitals sort before small letters by byte, which
  // puts "Alpha" ahead of "alpha".
  cv::json::Value v = cv::json::Value::object();
  v["zeta"] = 1;
  v["Alpha"] = 2.5;
  v["alpha"] = nullptr;
  v["b"] = cv::json::Value::array({"x", false});
  EXPECT_EQ(cv::json::to_text(v), R"({"Alpha":2.5,"alpha":null,"b":["x",false],"zeta":1})");
}

TEST(JsonReader, KeepsIntegersApartFromFloats) {
  // A fraction or an exponent makes a number a float even when its value is whole, as in 7.0 and
  // 2e0. The last member is the largest unsigned 64-bit value, which a signed integer or a double
  // could not hold exactly.
  auto v = parse_strict(R"({"a": 7, "b": 7.0, "c": -1, "d": 2e0, "e": 18446744073709551615})");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["a"].is_number_unsigned());
  EXPECT_TRUE((*v)["b"].is_number_float());
  EXPECT_TRUE((*v)["c"].is_number_integer() && !(*v)["c"].is_number_unsigned());
  EXPECT_TRUE((*v)["d"].is_number_float());
  EXPECT_EQ((*v)["e"].get<std::uint64_t>(), 18446744073709551615ull);
  // The integer readers do not convert: 7.0 is refused although nothing would be lost.
  EXPECT_FALSE(cv::json::as_i64((*v)["b"]));
  EXPECT_FALSE(cv::json::as_u64((*v)["c"]));
  EXPECT_EQ(*cv::json::as_i64((*v)["c"]), -1);
}

TEST(JsonReader, RefusesWhatIsNotStrictJson) {
  // These run with the default options, under which a repeated key is an error.
  const char* bad[] = {
      R"({"a":1,"a":2})",  // duplicate key
      "",                  // nothing
      "{} {}",             // two values
      "[1,]",              // trailing comma
      "01",                // leading zero
      "'x'",               // single quotes
      "\"\\ud800\"",       // lone surrogate
      "\"a\x01\"",         // raw control character
      "NaN",
      "\"\xff\"",  // invalid UTF-8
  };
  for (const char* text : bad) EXPECT_FALSE(parse_strict(text)) << text;
}

// An object of n members named k0, k1, ..., with `extra` spliced in before the closing brace.
std::string wide_object(int n, std::string_view extra = "") {
  // The spliced text must bring its own leading comma: two members with ,"k0":5 give
  // {"k0":0,"k1":1,"k0":5}.
  std::string out = "{";
  for (int i = 0; i < n; ++i)
    out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return out + std::string(extra) + "}";
}

TEST(JsonReader, FlatDocumentsReadAsValuesDoWithTheSameTexts) {
  const std::string wide = wide_object(40);
  // Columns count from 1, and a duplicate is reported at the character after the second value. In
  // {"a":1,"a":2} that is the closing brace, column 13. The wide row works the same way: 40
  // members fill 340 columns, the spliced one takes eight more, and the brace stands at 349.
  struct Case {
    std::string text;
    ParseOptions options;
    std::string outcome;  // the failure's text, or empty when it reads
  } cases[] = {
      {R"({"b":1,"a":[true,null,{"c":"x"}],"d":{}})", {}, ""},
      {R"({"a":1,"a":2})", {}, "duplicate field `a` at line 1 column 13"},
      {R"({"a":1,"b":{"c":1,"c":2}})", {}, "duplicate field `c` at line 1 column 24"},
      {R"({"a":1,"a":2})", {.refuse_duplicate_keys = false}, ""},
      {wide, {}, ""},
      {wide_object(40, R"(,"k17":0)"), {}, "duplicate field `k17` at line 1 column 349"},
      {wide_object(40, R"(,"k3":9,"k3":8)"), {.refuse_duplicate_keys = false}, ""},
      // The first fault in the text is the one told, a key given twice included.
      {R"({"a":1,"a":2,"b":})", {}, "duplicate field `a` at line 1 column 13"},
      {R"({"a":1,"b":,"a":2})", {}, "expected value at line 1 column 12"},
      {R"([{"a":1},{"a":1,"b":[1,]}])", {}, "expected value at line 1 column 24"},
      {"[[[1]]]", {.max_depth = 2}, "recursion limit exceeded at line 1 column 3"},
      {R"({"a" 1})", {}, "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", {}, "expected `,` or `}` at line 1 column 8"},
  };
  for (const Case& c : cases) {
    auto value = parse_strict(c.text, c.options);
    auto flat = cv::json::parse_strict_flat(c.text, c.options);
    // Asserted, because the lines below read either the error or the value of both results.
    ASSERT_EQ(value.has_value(), flat.has_value()) << c.text;
    if (!value) {
      EXPECT_EQ(value.error().outermost(), c.outcome) << c.text;
      EXPECT_EQ(flat.error().outermost(), c.outcome) << c.text;
      continue;
    }
    EXPECT_EQ(c.outcome, "") << c.text;
    // The flat form is converted first, so that the order of members plays no part in the
    // comparison.
    EXPECT_EQ(cv::json::Value(*flat), *value) << c.text;
    EXPECT_EQ(cv::json::describe(*flat), cv::json::describe(*value)) << c.text;
  }
  // The last of a repeated name stands, in the place of the first.
  auto repeated = cv::json::parse_strict_flat(wide_object(20, R"(,"k3":9,"k3":8)"),
                                              {.refuse_duplicate_keys = false});
  ASSERT_TRUE(repeated);
  // The text has 22 members but only 20 names, so both repeats of k3 fold into the one entry.
  EXPECT_EQ(repeated->size(), 20u);
  EXPECT_EQ((*repeated)["k3"], 8);
  EXPECT_EQ(repeated->begin().key(), "k0");
  // Members stay in the text's order.
  auto ordered = cv::json::parse_strict_flat(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->dump(), R"({"z":1,"a":2,"m":3})");
  EXPECT_EQ(cv::json::flat::as_u32((*ordered)["a"]).value_or(0), 2u);
  EXPECT_EQ(cv::json::flat::as_string((*ordered)["m"]).error().outermost(),
            "invalid type: integer `3`, expected a string");
}

TEST(JsonReader, NestingLimit) {
  // A depth equal to the limit reads and 129 is refused; a depth of 128 is not tried here.
  std::string ok(127, '['), deep(129, '[');
  ok += std::string(127, ']');
  deep += std::string(129, ']');
  EXPECT_TRUE(parse_strict(ok, {.max_depth = 127}));
  EXPECT_FALSE(parse_strict(deep, {.max_depth = 127}));
}

TEST(JsonReader, DecodesEscapesAndSurrogatePairs) {
  // The raw literal hands the backslashes to the parser untouched. The pair d83c and dfb5 joins
  // into the single code point U+1F3B5, which takes four bytes in UTF-8.
  auto v = parse_strict(R"(" \" \\ \/ \n \u00e9 \ud83c\udfb5 ")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->get<std::string>(), " \" \\ / \n é \xF0\x9F\x8E\xB5 ");
}

TEST(JsonReader, MismatchTextsNameTheValue) {
  // The messages separate a wrong type from a wrong value: a string or a float is never an
  // integer, while -1 and 4294967296 are integers outside the u32 range, the latter by just one.
  auto v = parse_strict(R"(["7", 7.0, -1, 4294967296])");
  ASSERT_TRUE(v);
  EXPECT_EQ(cv::json::as_i64((*v)[0]).error().outermost(),
            R"(invalid type: string "7", expected i64)");
  EXPECT_EQ(cv::json::as_i64((*v)[1]).error().outermost(),
            "invalid type: floating point `7.0`, expected i64");
  EXPECT_EQ(cv::json::as_u32((*v)[2]).error().outermost(),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(cv::json::as_u32((*v)[3]).error().outermost(),
            "invalid value: integer `4294967296`, expected u32");
}

}  // namespace
