// Sending room lines and private messages through the fake daemon, how each is stored and
// shown, and reading one private conversation.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chat_line_fixture.hpp"
#include "cv/core/db/soulseek.hpp"
#include "daemon/sidecar.hpp"

namespace corvane {
namespace {

using chat_fixture::ChatLines;
using chat_fixture::ChatMessage;
using chat_fixture::Json;
using command_fixture::Answer;

constexpr const char* kNotRunning = "Soulseek is not running — connect in Settings first";

// Whole seconds, cut off rather than rounded, the unit the "ts" field is compared in below.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Starts each test with a running daemon that is already in two rooms, one with a plain name and
// one whose name needs encoding in a path.
class ChatMessages : public ChatLines {
 protected:
  void SetUp() override {
    start_daemon();
    for (const char* room : {"r", "Jazz & Blues \u00fc"}) join(room);
    // Empties the fake daemon's record of requests, so that the exact post counts in the tests
    // cover only what the test itself sends.
    ASSERT_EQ(daemon("DELETE", "/control/requests").status, 204);
  }
};

// Follows one room line through its three forms: the HTTP post, the event the page gets and the
// database row. The name carries a space, an ampersand and a non-ASCII letter, so it must be
// encoded as a single path segment: the space becomes %20, & becomes %26 and ü its two UTF-8
// bytes, %C3%BC.
TEST_F(ChatMessages, RoomLineIsPostedByEncodedNameThenStoredAndShownAsSent) {
  // The command stamps the line itself, so the test can only bracket the time. Both bounds are
  // inclusive, as the whole call usually falls within one second.
  const std::int64_t before = unix_now();
  Answer sent = run_async("slsk_send_room_message",
                          R"({"name":"Jazz & Blues \u00fc","text":"hi \"there\"\n\u0001"})");
  const std::int64_t after = unix_now();
  EXPECT_EQ(sent.body, "null");

  auto posts = requests("POST", "/api/v0/rooms/joined/");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["target"], "/api/v0/rooms/joined/Jazz%20%26%20Blues%20%C3%BC/messages");
  EXPECT_EQ(posts[0]["body"], R"("hi \"there\"\n\u0001")");
  EXPECT_EQ(posts[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(posts[0]["headers"]["x-api-key"], state_->sidecar.lock()->value().client.api_key);

  auto shown = lines();
  ASSERT_EQ(shown.size(), 1u);
  // Read from the shown line, checked against the bracket, then used in both expectations below,
  // so the event and the row must carry the same second.
  const std::int64_t ts = Json::parse(shown[0])["ts"].get<std::int64_t>();
  EXPECT_GE(ts, before);
  EXPECT_LE(ts, after);
  EXPECT_EQ(shown[0], R"({"id":1,"kind":"room","room":"Jazz & Blues ü","peer":null,)"
                      R"("username":"alice","text":"hi \"there\"\n\u0001","ts":)" +
                          std::to_string(ts) + "}");
  // The row holds the decoded text, with a real newline and the single byte 1, and the id the page
  // was told.
  EXPECT_EQ(rows(), (std::vector<ChatMessage>{{1, cv::core::db::ChatKind::Room, "Jazz & Blues ü",
                                               std::nullopt, "alice", "hi \"there\"\n\x01", ts}}));
}

// The fallback to "me" depends on the name being absent, not on it being empty: a configured "" is
// kept as the author. Private lines ignore the setting.
TEST_F(ChatMessages, RoomLinesCarryTheConfiguredNameAndPrivateLinesMe) {
  // The private texts differ on purpose. A line repeated within the same second takes the id of
  // the stored one, and six separate rows are expected at the end. The room lines already differ
  // by author.
  const struct {
    std::optional<std::string> configured;
    std::string room_author;
    const char* pm_args;
  } cases[] = {{"alice", "alice", R"({"username":"AC/DC","text":"yo"})"},
               {std::nullopt, "me", R"({"username":"AC/DC","text":"yo 2"})"},
               {"", "", R"({"username":"AC/DC","text":"yo 3"})"}};
  for (const auto& c : cases) {
    state_->config.lock()->soulseek.username = c.configured;
    ASSERT_EQ(run_async("slsk_send_room_message", R"({"name":"r","text":""})").body, "null");
    ASSERT_EQ(run_async("slsk_send_pm", c.pm_args).body, "null");
    auto shown = line_values();
    ASSERT_GE(shown.size(), 2u);
    // lines() also returns the earlier rounds' lines. Each send is awaited and the room line goes
    // first, so the last two entries are this round's room line and private line, in that order.
    const Json& room = shown[shown.size() - 2];
    const Json& pm = shown.back();
    EXPECT_EQ(room["username"], c.room_author);
    EXPECT_EQ(room["text"], "");
    EXPECT_EQ(pm["kind"], "private_out");
    EXPECT_EQ(pm["room"], nullptr);
    EXPECT_EQ(pm["peer"], "AC/DC");
    EXPECT_EQ(pm["username"], "me");
  }
  // An empty line goes out as the empty JSON string; the user name as one path segment.
  auto posts = requests("POST", "/api/v0/");
  // Three rounds of one room post and one private post.
  ASSERT_EQ(posts.size(), 6u);
  EXPECT_EQ(posts[0]["target"], "/api/v0/rooms/joined/r/messages");
  EXPECT_EQ(posts[0]["body"], R"("")");
  // The slash in the name becomes %2F; left as it is, it would split the name into two path
  // segments.
  EXPECT_EQ(posts[1]["target"], "/api/v0/conversations/AC%2FDC");
  EXPECT_EQ(posts[1]["body"], R"("yo")");
  // Each line stored once with the id it was shown with.
  auto stored = rows();
  auto shown = line_values();
  ASSERT_EQ(stored.size(), 6u);
  // Rows come ordered by id and events in the order sent, so the same index means the same line in
  // both.
  for (std::size_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ(shown[i]["id"].get<std::int64_t>(), stored[i].id) << i;
}

// Storing is secondary to sending: once the daemon has taken the post, the page gets the line
// whether or not a row was written. Id 0 marks a line without a row.
TEST_F(ChatMessages, LinesNotStoredAreStillShownWithIdZero) {
  room_fixture::LogCapture log;
  // History off: nothing written, whatever sent it.
  state_->config.lock()->soulseek.keep_chat_history = false;
  EXPECT_EQ(run_async("slsk_send_room_message", R"({"name":"r","text":"a"})").body, "null");
  EXPECT_EQ(run_async("slsk_send_pm", R"({"username":"bob","text":"b"})").body, "null");
  // History on, but the database refuses: the post went out, so the command succeeds.
  state_->config.lock()->soulseek.keep_chat_history = true;
  // From here on a trigger aborts each insert with the text "disk full", which the log line below
  // has to carry.
  break_chat_table();
  EXPECT_EQ(run_async("slsk_send_room_message", R"({"name":"r","text":"c"})").body, "null");
  EXPECT_EQ(run_async("slsk_send_pm", R"({"username":"bob","text":"d"})").body, "null");

  auto shown = line_values();
  ASSERT_EQ(shown.size(), 4u);
  for (const Json& line : shown) EXPECT_EQ(line["id"], 0) << line.dump();
  EXPECT_EQ(shown[3]["text"], "d");
  EXPECT_TRUE(rows().empty());
  // Two and not four: only "c" and "d" reached the failing insert, since with history off none is
  // tried for "a" and "b".
  EXPECT_EQ(
      log.count("corvane_lib::chat: storing chat line failed: inserting chat message: disk full"),
      2u);
}

// The error text is built from the status, its reason phrase and the reply body, so an empty body
// leaves the trailing colon and space.
TEST_F(ChatMessages, FailedPostsAnswerTheDaemonsErrorAndLeaveNoLine) {
  const struct {
    const char* override_json;
    const char* error;
  } cases[] = {
      {R"({"method":"POST","path":"/api/v0/.*","status":404})", "slskd api error: 404 Not Found: "},
      {R"({"method":"POST","path":"/api/v0/.*","status":500,"body":"room full"})",
       "slskd api error: 500 Internal Server Error: room full"},
  };
  for (const auto& c : cases) {
    // The path pattern matches both the room and the conversation address, so one override fails
    // both commands.
    control("/control/override", c.override_json);
    EXPECT_EQ(run_async("slsk_send_room_message", R"({"name":"r","text":"a"})").error(), c.error);
    EXPECT_EQ(run_async("slsk_send_pm", R"({"username":"bob","text":"a"})").error(), c.error);
    ASSERT_EQ(daemon("DELETE", "/control/override").status, 204);
  }
  slsk::stop_sidecar(app_);
  // One argument object serves both commands: each finds the field it needs, "name" or "username",
  // and accepts the other.
  for (const char* command : {"slsk_send_room_message", "slsk_send_pm"})
    EXPECT_EQ(run_async(command, R"({"name":"r","username":"bob","text":"a"})").error(),
              kNotRunning)
        << command;
  EXPECT_EQ(run_async("slsk_conversation_messages", R"({"username":"bob"})").error(), kNotRunning);
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(rows().empty());
}

// The limit counts bytes of text and is inclusive: 4097 is refused with nothing posted, 4096 goes
// through.
TEST_F(ChatMessages, AnOverlongLineIsRefusedBeforeItGoesOut) {
  const std::string text(4097, 'x');
  for (const char* command : {"slsk_send_room_message", "slsk_send_pm"}) {
    const Json args = {{"name", "r"}, {"username", "bob"}, {"text", text}};
    EXPECT_EQ(run_async(command, args.dump()).error(), "a chat line holds at most 4096 bytes")
        << command;
  }
  // Checked before the longest allowed line is sent, as that one does post.
  EXPECT_TRUE(requests("POST", "/api/v0/").empty());
  const Json longest = {{"name", "r"}, {"text", std::string(4096, 'x')}};
  EXPECT_EQ(run_async("slsk_send_room_message", longest.dump()).body, "null");
}

// The answer has a fixed field order whatever the daemon's order, drops unknown fields, and fills
// in what is missing: no isAcknowledged reads as false.
TEST_F(ChatMessages, ConversationIsReadStrictlyAndAnsweredInItsOwnForm) {
  const std::string user = "Ann Lee/\u00e9";
  // The space, the slash and the two UTF-8 bytes of é, each percent-encoded.
  const std::string encoded = "Ann%20Lee%2F%C3%A9";
  control(
      "/control/conversation-messages/" + encoded,
      R"([{"extra":[1],"username":"ann","timestamp":"t1","message":"hi","isAcknowledged":true,)"
      R"("direction":"In"},{"message":"yo","username":"me","timestamp":"t2","direction":null}])");
  const std::string args = R"({"username":"Ann Lee/\u00e9"})";
  EXPECT_EQ(run_async("slsk_conversation_messages", args).body,
            R"([{"timestamp":"t1","username":"ann","message":"hi","direction":"In",)"
            R"("isAcknowledged":true},{"timestamp":"t2","username":"me","message":"yo",)"
            R"("direction":null,"isAcknowledged":false}])");
  auto gets = requests("GET", "/api/v0/conversations/");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0]["target"], "/api/v0/conversations/" + encoded + "/messages");

  const std::string kMalformed = "slskd api error: malformed conversation: ";
  // One bad row refuses the whole conversation, even after a good row. Null is accepted for
  // direction, as above, but not for isAcknowledged. The column given for a duplicate field is
  // that of the object's closing brace, the 61st character here.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"messages":[]})", kMalformed + "invalid type: map, expected a sequence"},
      {R"([{"timestamp":"t","username":"u","message":"m"},{"timestamp":"t","username":"u"}])",
       kMalformed + "missing field `message`"},
      {R"([{"timestamp":"t","username":"u","message":"m","message":"n"}])",
       kMalformed + "duplicate field `message` at line 1 column 61"},
      {R"([{"timestamp":1,"username":"u","message":"m"}])",
       kMalformed + "`timestamp`: invalid type: integer `1`, expected a string"},
      {R"([{"timestamp":"t","username":"u","message":"m","isAcknowledged":null}])",
       kMalformed + "`isAcknowledged`: invalid type: null, expected a boolean"},
      {R"([{"timestamp":"t","username":"u","message":"m","direction":5}])",
       kMalformed + "`direction`: invalid type: integer `5`, expected a string"},
      {R"(["m"])", kMalformed + "invalid type: string \"m\", expected struct PrivateMessage"},
  };
  for (const auto& [body, error] : cases) {
    control("/control/conversation-messages/" + encoded, body);
    EXPECT_EQ(run_async("slsk_conversation_messages", args).error(), error) << body;
  }
}

// A repeated line is not stored again; its answer is the stored line's id, never that of the
// line inserted last.
TEST_F(ChatLines, RepeatedLinesAnswerTheIdOfTheLineTheyRepeat) {
  auto insert = [&](const ChatMessage& m) {
    auto id = cv::core::db::insert_chat_message(*state_->library.lock(), m);
    EXPECT_TRUE(id) << id.error().chain();
    // A failed insert is reported above and yields -1, so that the test can go on.
    return id.value_or(-1);
  };
  // The 0 is a placeholder; the id comes from the insert.
  const ChatMessage room{0, cv::core::db::ChatKind::Room, "jazz", std::nullopt, "bob", "hi", 10};
  const ChatMessage pm{0, cv::core::db::ChatKind::PrivateIn, std::nullopt, "ann", "ann", "yo", 10};
  const std::int64_t room_id = insert(room);
  const std::int64_t pm_id = insert(pm);
  EXPECT_NE(room_id, pm_id);
  // The private line was inserted last, so an answer taken from SQLite's last inserted row id
  // would give pm_id here.
  EXPECT_EQ(insert(room), room_id);
  EXPECT_EQ(insert(pm), pm_id);
  // An absent room or peer counts as the empty text.
  EXPECT_EQ(insert({0, cv::core::db::ChatKind::PrivateIn, "", "ann", "ann", "yo", 10}), pm_id);
  EXPECT_EQ(insert({0, cv::core::db::ChatKind::Room, "jazz", "", "bob", "hi", 10}), room_id);
  // The same words one second later are a line of their own.
  const std::int64_t later =
      insert({0, cv::core::db::ChatKind::Room, "jazz", std::nullopt, "bob", "hi", 11});
  EXPECT_EQ(insert(room), room_id);
  EXPECT_EQ(insert({0, cv::core::db::ChatKind::Room, "jazz", std::nullopt, "bob", "hi", 11}),
            later);
  auto stored = rows();
  // Nine inserts leave three rows: the room line, the private line and the later room line.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].id, room_id);
  EXPECT_EQ(stored[2].id, later);
}

}  // namespace
}  // namespace corvane
