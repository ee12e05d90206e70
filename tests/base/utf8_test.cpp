// The one UTF-8 rule: what is a character, where text stops being valid, and that every step
// built on it (the JSON check and writer, the trim, the log's escaping) reads text alike.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/base/unicode.hpp"
#include "cv/base/utf8.hpp"

namespace {

using cv::utf8::Fault;

struct Case {
  const char* what;
  std::string_view bytes;
  // The first character's length and code point; 0 when the bytes begin none.
  std::size_t length;
  char32_t cp;
  // The fault's length and whether the end cut it (when `length` is 0).
  std::size_t fault_length = 1;
  bool truncated = false;
};

const Case kCases[] = {
    {"ASCII", "A", 1, U'A'},
    {"two bytes, lowest", "\xC2\x80", 2, 0x80},
    {"two bytes, highest", "\xDF\xBF", 2, 0x7FF},
    {"three bytes, lowest", "\xE0\xA0\x80", 3, 0x800},
    {"below the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    {"above the surrogates", "\xEE\x80\x80", 3, 0xE000},
    {"four bytes, lowest", "\xF0\x90\x80\x80", 4, 0x10000},
    {"the last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"overlong NUL", "\xC0\x80", 0, 0},
    {"overlong space", "\xC0\xA0", 0, 0},
    {"overlong in two bytes", "\xC1\xBF", 0, 0},
    {"overlong in three bytes", "\xE0\x80\xA0", 0, 0, 1},
    {"overlong in four bytes", "\xF0\x80\x80\xA0", 0, 0, 1},
    {"a high surrogate", "\xED\xA0\x80", 0, 0, 1},
    {"a low surrogate", "\xED\xBF\xBF", 0, 0, 1},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 1},
    {"a lead beyond F4", "\xF5\x80\x80\x80", 0, 0, 1},
    {"a stray continuation byte", "\x80", 0, 0, 1},
    {"0xFF", "\xFF", 0, 0, 1},
    {"two bytes cut short", "\xC3", 0, 0, 1, true},
    {"three bytes cut after two", "\xE2\x82", 0, 0, 2, true},
    {"four bytes cut after three", "\xF0\x9F\x98", 0, 0, 3, true},
    {"a sequence broken by ASCII",
     "\xE2\x82"
     "A",
     0, 0, 2},
    {"a second byte out of range",
     "\xF0\x8F"
     "A",
     0, 0, 1},
};

TEST(Utf8, EachSequenceIsACharacterOrAFaultOfItsLength) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    char32_t cp = 0;
    EXPECT_EQ(cv::utf8::decode(c.bytes, 0, cp), c.length);
    EXPECT_EQ(cv::utf8::is_valid(c.bytes), c.length == c.bytes.size());
    const auto fault = cv::utf8::first_fault(c.bytes);
    if (c.length > 0) {
      EXPECT_EQ(cp, c.cp);
      EXPECT_FALSE(fault);
      // What encodes back is the same shortest form.
      std::string again;
      cv::utf8::append(again, c.cp);
      EXPECT_EQ(again, c.bytes);
      continue;
    }
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->at, 0u);
    EXPECT_EQ(fault->length, c.fault_length);
    EXPECT_EQ(fault->truncated, c.truncated);
    // Every byte of a fault is replaced, and valid text after it is kept.
    const std::string text = std::string(c.bytes) + "z";
    const std::string clean = cv::utf8::sanitize(text);
    EXPECT_TRUE(cv::utf8::is_valid(clean));
    EXPECT_EQ(clean.back(), 'z');
    EXPECT_EQ(cv::json::sanitize_utf8(text), clean);
  }
}

TEST(Utf8, FaultsAreFoundPastValidTextAndCodePointsPastTheRangeAreNotWritten) {
  const auto fault = cv::utf8::first_fault("long ASCII run, then \xC3\xA9 and \xE2\x82");
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->at, 28u);
  EXPECT_TRUE(fault->truncated);
  EXPECT_FALSE(cv::utf8::first_fault(""));

  for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    cv::utf8::append(out, bad);
    EXPECT_EQ(out, cv::utf8::kReplacement) << std::hex << static_cast<unsigned>(bad);
  }
}

TEST(Utf8, CutsAndCountsKeepCharactersWhole) {
  const std::string_view text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  struct Cut {
    std::size_t at, floor, ceil;
  } cuts[] = {{0, 0, 0},  {1, 1, 1},    {2, 1, 3},    {4, 3, 6},   {5, 3, 6},
              {8, 6, 10}, {10, 10, 10}, {11, 11, 11}, {99, 11, 11}};
  for (const auto& c : cuts) {
    EXPECT_EQ(cv::utf8::floor_boundary(text, c.at), c.floor) << c.at;
    EXPECT_EQ(cv::utf8::ceil_boundary(text, c.at), c.ceil) << c.at;
  }
  EXPECT_EQ(cv::utf8::prefix_bytes(text, 0), 0u);
  EXPECT_EQ(cv::utf8::prefix_bytes(text, 3), 6u);
  EXPECT_EQ(cv::utf8::prefix_bytes(text, 5), text.size());
  EXPECT_EQ(cv::utf8::prefix_bytes(text, 50), text.size());
  // Bytes that are no character stand alone: a cut never walks back over them.
  const std::string_view junk = "\x80\x80\x80\x80\x80";
  EXPECT_EQ(cv::utf8::floor_boundary(junk, 3), 3u);
  EXPECT_EQ(cv::utf8::prefix_bytes(junk, 2), 2u);
}

// The steps that once each had a rule of their own now agree: what the JSON check refuses, the
// trim does not take for white space, the writer replaces, and the log escapes.
TEST(Utf8, TheTrimTheJsonCheckTheWriterAndTheLogAgree) {
  const std::string_view space_like[] = {
      "\xC0\xA0",          // a space, overlong
      "\xE0\x80\xA0",      // a space, overlong in three bytes
      "\xE0\x81\x85",      // U+0045 overlong, then a stray byte
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\xA0",  // past U+10FFFF
  };
  for (const std::string_view bad : space_like) {
    const std::string text = std::string(bad) + "x" + std::string(bad);
    SCOPED_TRACE(cv::log::escape_message(text, 100));
    EXPECT_FALSE(cv::json::is_valid_utf8(text));
    EXPECT_EQ(cv::unicode::trim_white_space(text), text);
    std::string written;
    cv::json::write_string(written, text);
    EXPECT_EQ(written.find(bad), std::string::npos);
    EXPECT_NE(written.find(cv::utf8::kReplacement), std::string::npos);
    EXPECT_EQ(cv::log::escape_message(text, 100).find(bad), std::string::npos);
  }
  // A real no-break space is both white space and valid.
  const std::string nbsp = "\xC2\xA0x\xC2\xA0";
  EXPECT_TRUE(cv::json::is_valid_utf8(nbsp));
  EXPECT_EQ(cv::unicode::trim_white_space(nbsp), "x");
}

}  // namespace
