// The party line, byte for byte as written, and what reading accepts and refuses.

#include "party/party_message.hpp"
#include "party/party_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace corvane::party {
namespace {

using namespace message;

// The empty album is deliberate test data: it has to appear in the line as "" rather than be left
// out.
PartyTrack track(std::string title, double duration = 245, std::int64_t id = 7) {
  return {std::move(title), "Artist", "", duration, id};
}

// Other apps read these lines, so key order and number form are pinned by comparing whole strings.
// Whole doubles keep their fraction (245 becomes 245.0), large and small ones use an exponent, and
// negative zero keeps its sign. A missing index is written as null, not omitted.
TEST(PartyLine, EachKindIsWrittenInItsFixedForm) {
  struct Case {
    PartyMessage message;
    const char* json;
  } cases[] = {
      {Create{"p1", "alice"}, R"({"t":"create","id":"p1","host":"alice"})"},
      {Join{"", "bob"}, R"({"t":"join","id":"","member":"bob"})"},
      {Leave{"p1", "bob"}, R"({"t":"leave","id":"p1","member":"bob"})"},
      {AddReq{"p1", track("A")},
       R"({"t":"add_req","id":"p1","track":{"title":"A","artist":"Artist","album":"","duration":245.0,"track_id":7}})"},
      {Sync{"p1", {}, std::nullopt, 0.0, false},
       R"({"t":"sync","id":"p1","queue":[],"index":null,"position":0.0,"playing":false})"},
      {Sync{"p1", {track("A", 1.5, -1), track("B")}, 1, 12.25, true},
       R"({"t":"sync","id":"p1","queue":[{"title":"A","artist":"Artist","album":"","duration":1.5,"track_id":-1},)"
       R"({"title":"B","artist":"Artist","album":"","duration":245.0,"track_id":7}],"index":1,"position":12.25,"playing":true})"},
      {Play{"p1", 0, 3.0}, R"({"t":"play","id":"p1","index":0,"position":3.0})"},
      {Pause{"p1", 1e16}, R"({"t":"pause","id":"p1","position":1e+16})"},
      {Seek{"p1", 1.5e-7}, R"({"t":"seek","id":"p1","position":1.5e-7})"},
      {Position{"p1", -0.0}, R"({"t":"position","id":"p1","position":-0.0})"},
      {Position{"p1", std::numeric_limits<double>::quiet_NaN()},
       R"({"t":"position","id":"p1","position":null})"},
      {End{"p1"}, R"({"t":"end","id":"p1"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(party_message_json(c.message), c.json);
    // The prefix is joined to the JSON with no space between them.
    EXPECT_EQ(party_line(c.message), std::string("[cv-party]") + c.json);
  }
}

TEST(PartyLine, TextsAreEscapedAndReadBackUnchanged) {
  // Covers both sides of the escaping rule: the quote, backslash, newline, tab and control byte
  // are escaped, while the accented letters and the slash go out as they are.
  const std::string title = "He said \"hi\"\\\n\tüñ/\x01";
  const PartyMessage add = AddReq{"p\"1", track(title)};
  const std::string line = party_line(add);
  EXPECT_NE(line.find(R"(He said \"hi\"\\\n\tüñ/\u0001)"), std::string::npos) << line;
  auto back = parse_party_message(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, add);
}

// Shows where reading is looser than writing: keys in any order, unknown keys skipped, a missing
// index equal to null, and whole numbers taken for doubles, so position 2 reads as 2.0. In the
// array form the kind comes first and the fields follow by position.
TEST(PartyLine, ReadingAcceptsOtherOrdersTheArrayFormAndWhiteSpace) {
  struct Case {
    const char* line;
    PartyMessage message;
  } cases[] = {
      {R"([cv-party]{"id":"p1","position":2,"t":"seek"})", Seek{"p1", 2.0}},
      {R"([cv-party]{"t":"end","id":"p1","v":3,"extra":{"deep":[1]}})", End{"p1"}},
      {"[cv-party]\n\u00a0{\"t\":\"end\",\"id\":\"p1\"} \t", End{"p1"}},
      {R"([cv-party]{"t":"sync","id":"p1","queue":[],"position":0,"playing":true})",
       Sync{"p1", {}, std::nullopt, 0.0, true}},
      {R"([cv-party]{"t":"sync","id":"p1","queue":[],"index":null,"position":0,"playing":true})",
       Sync{"p1", {}, std::nullopt, 0.0, true}},
      {R"([cv-party]["play","p1",0,1e0])", Play{"p1", 0, 1.0}},
      {R"([cv-party]["add_req","p1",["T","A","",2.5,-3]])", AddReq{"p1", {"T", "A", "", 2.5, -3}}},
  };
  for (const Case& c : cases) {
    auto read = parse_party_message(c.line);
    // Must stop the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(read) << c.line;
    EXPECT_EQ(*read, c.message) << c.line;
  }
}

// An index has to be written as a plain non-negative integer, so 1.0 and 2e0 are refused although
// their values are whole. Known keys may not repeat, required ones may not be missing or null, and
// nothing may follow the message. White space is allowed after the prefix but not before it.
TEST(PartyLine, ReadingRefusesAnythingNotExactlyAMessage) {
  for (
      const char* line : {
          "[cv-party]",
          "[CV-party]{\"t\":\"end\",\"id\":\"p1\"}",
          " [cv-party]{\"t\":\"end\",\"id\":\"p1\"}",
          R"([cv-party]{"t":"End","id":"p1"})",
          R"([cv-party]{"t":"end","t":"end","id":"p1"})",
          R"([cv-party]{"t":"end","id":"p1","id":"p2"})",
          R"([cv-party]{"t":"end","id":"p1"}{"t":"end","id":"p2"})",
          R"([cv-party]{"t":"end","id":null})",
          R"([cv-party]{"t":"end"})",
          R"([cv-party]{"t":"play","id":"p1","index":1.0,"position":0})",
          R"([cv-party]{"t":"play","id":"p1","index":-1,"position":0})",
          R"([cv-party]{"t":"play","id":"p1","index":2e0,"position":0})",
          R"([cv-party]{"t":"sync","id":"p1","queue":null,"position":0,"playing":true})",
          R"([cv-party]{"t":"sync","id":"p1","queue":[],"position":0,"playing":1})",
          R"([cv-party]{"t":"position","id":"p1","position":null})",
          R"([cv-party]{"t":"add_req","id":"p1","track":{"title":"T","artist":"A","album":"","duration":1}})",
          R"([cv-party]{"t":"add_req","id":"p1","track":{"title":"T","artist":"A","album":"","duration":1,"track_id":1.5}})",
          R"([cv-party]["end"])",
          R"([cv-party]["end","p1","extra"])",
          R"([cv-party]"end")",
      }) {
    EXPECT_FALSE(parse_party_message(line)) << line;
  }
  // Nesting beyond 127 levels.
  std::string deep = R"([cv-party]{"t":"end","id":"p1","x":)" + std::string(127, '[') +
                     std::string(127, ']') + "}";
  // The outer object is one level and the 127 arrays bring it to 128. They sit under the unknown
  // key "x", so the limit holds even for values that would otherwise be skipped.
  EXPECT_FALSE(parse_party_message(deep));
}

}  // namespace
}  // namespace corvane::party
