// The daemon's chat records and times as its event feed and conversations carry them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cv/base/json.hpp"
#include "cv/slsk/client/conversations.hpp"
#include "cv/slsk/client/daemon_time.hpp"
#include "cv/slsk/client/events.hpp"

namespace cv::slsk {
namespace {

// Checks how the daemon's JSON and times are read: which forms are accepted, what an optional
// field becomes when it is absent, and which inputs are refused and with what message. Times go
// through parse_daemon_time_ms to milliseconds since 1970. One event test passes the text of whole
// events, while the last test parses the text itself and hands the value to read_private_message.
TEST(DaemonTime, ReadsTheDaemonsFormsAsUtc) {
  constexpr std::int64_t kNoon = 1797422400000;  // 2026-12-16T12:00:00Z
  // A time without a zone counts as UTC and an offset is subtracted: 13:30+01:30 is noon. Digits
  // past the millisecond are dropped, so .1234567 adds 123, while .5 adds 500.
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"2026-12-16T12:00:00", kNoon},
      {"2026-12-16T12:00:00Z", kNoon},
      {"2026-12-16T12:00:00.1234567", kNoon + 123},
      {"2026-12-16T12:00:00.5Z", kNoon + 500},
      {"2026-12-16T13:30:00+01:30", kNoon},
      {"2026-12-16T10:00:00-02:00", kNoon},
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2026-12-16", std::nullopt},
      {"2026-13-16T12:00:00", std::nullopt},
      {"2026-12-16T12:00:00.", std::nullopt},
      {"2026-12-16T12:00:00 junk", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_daemon_time_ms(c.text), c.ms) << c.text;
}

TEST(DaemonEvents, TheLineIsOneLevelDownUnderMessage) {
  auto room = read_room_message_event(
      R"({"version":1,"message":{"timestamp":"2026-12-16T12:00:00","username":"bob",)"
      R"("message":"hi","roomName":"jazz","direction":"Out"}})");
  ASSERT_TRUE(room) << room.error().outermost();
  EXPECT_EQ(room->username, "bob");
  EXPECT_EQ(room->message, "hi");
  EXPECT_EQ(room->room_name, "jazz");

  auto pm = read_private_message_event(
      R"({"version":1,"message":{"timestamp":"t","id":42,"username":"bob","message":"psst",)"
      R"("direction":"In","isAcknowledged":false,"wasReplayed":true}})");
  ASSERT_TRUE(pm) << pm.error().outermost();
  EXPECT_EQ(pm->username, "bob");
  // A numeric id comes out as text. The timestamp "t" is accepted as well, so reading an event
  // does not check its time.
  EXPECT_EQ(pm->id, "42");
  EXPECT_TRUE(pm->was_replayed);

  // The line's fields at the top level are not a line.
  struct Case {
    const char* data;
    // Null where only the refusal matters and not its wording.
    const char* error;
  } refused[] = {
      {R"({"timestamp":"t","username":"bob","message":"hi","roomName":"jazz"})",
       R"(invalid type: string "hi", expected struct RoomMessage)"},
      {R"({"timestamp":"t","username":"bob","roomName":"jazz"})", "missing field `message`"},
      {R"({"version":1,"message":"hi"})",
       R"(invalid type: string "hi", expected struct RoomMessage)"},
      {R"({"version":1,"message":{"timestamp":"t","username":"bob"}})", "missing field `message`"},
      {R"({"version":1,"message":{"timestamp":"t","username":7,"message":"m"}})",
       "`username`: invalid type: integer `7`, expected a string"},
      {R"({"version":1,"message":{}} trailing)", nullptr},
  };
  for (const Case& c : refused) {
    auto read = read_room_message_event(c.data);
    ASSERT_FALSE(read) << c.data;
    if (c.error) {
      EXPECT_EQ(read.error().outermost(), c.error) << c.data;
    }
  }
}

TEST(DaemonEvents, PrivateMessagesByKey) {
  // Uses EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
  // return one.
  auto read = [](std::string_view text) {
    auto value = cv::json::parse_strict(text);
    EXPECT_TRUE(value) << text;
    return read_private_message(*value);
  };
  auto plain = read(R"({"timestamp":"t","username":"u","message":"m","extra":[1]})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->direction, std::nullopt);
  EXPECT_FALSE(plain->is_acknowledged);
  EXPECT_EQ(plain->id, std::nullopt);
  EXPECT_EQ(read(R"({"timestamp":"t","username":"u","message":"m","id":"a-1"})")->id, "a-1");
  // An id may be a string or a whole number; a fraction is refused.
  EXPECT_FALSE(read(R"({"timestamp":"t","username":"u","message":"m","id":1.5})"));
  // Null is not the same as absent: a missing isAcknowledged reads as false, a null one is an
  // error.
  EXPECT_FALSE(read(R"({"timestamp":"t","username":"u","message":"m","isAcknowledged":null})"));
  EXPECT_FALSE(read(R"(["t","u","m"])"));
}

}  // namespace
}  // namespace cv::slsk
