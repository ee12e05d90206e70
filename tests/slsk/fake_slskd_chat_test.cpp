// The fake daemon's chat: the event log of room lines and private messages, kept across
// restarts until acknowledged, and the rooms it has joined.

#include <gtest/gtest.h>

#include "fake_slskd_fixture.hpp"

namespace cv::slsk {
namespace {

using namespace fake_test;

// Seven fractional digits and no zone suffix. The checks use regex_match, which needs the whole
// string to fit, so a trailing "Z" or a shorter fraction fails.
const std::regex kStoredTime(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{7})");

// Four events are made by two routes: three in one control post, then one through the API's own
// room message call. The listing is read back in two pages and joined in `all`, where index 0 is
// the newest: 0 is "mine", 1 the status change, 2 ann's message and 3 bob's "hi". The later checks
// rely on these indexes.
TEST_F(FakeSlskdApi, EventsCarryTheLineUnderMessageNewestFirst) {
  // Lines only come from rooms the daemon is in.
  auto refused = daemon_.client().Post("/control/events",
                                       R"([{"room":"jazz","username":"bob","message":"early"}])",
                                       "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_FALSE(refused->body.empty());
  // The refused line left nothing in the log, so the counts below start from zero.
  EXPECT_EQ(call("GET", "/api/v0/events").body, "[]");

  ASSERT_EQ(call("POST", "/api/v0/rooms/joined", R"("jazz")").status, 201);
  auto ids = daemon_.client().Post("/control/events",
                                   R"([{"room":"jazz","username":"bob","message":"hi","self":true},
                                       {"from":"ann","message":"psst"},
                                       {"type":"UserStatusChanged","data":{"u":1}}])",
                                   "application/json");
  ASSERT_TRUE(ids && ids->status == 200);
  ASSERT_EQ(call("POST", "/api/v0/rooms/joined/jazz/messages", R"("mine")").status, 201);

  // A limit of 2 cuts the page, while X-Total-Count still gives the whole log, 4. `total` is an
  // iterator into first.headers, so `first` has to outlive it.
  auto first = call("GET", "/api/v0/events?offset=0&limit=2");
  ASSERT_EQ(first.status, 200);
  auto total = first.headers.find("X-Total-Count");
  ASSERT_NE(total, first.headers.end());
  EXPECT_EQ(total->second, "4");
  json page = first.value();
  ASSERT_EQ(page.size(), 2u);
  // With no limit given, the two events after the offset both come back.
  json rest = get("/api/v0/events?offset=2");
  ASSERT_EQ(rest.size(), 2u);
  json all = page;
  all.insert(all.end(), rest.begin(), rest.end());
  std::vector<std::string> types;
  for (const json& e : all) types.push_back(e["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"RoomMessageReceived", "UserStatusChanged",
                                             "PrivateMessageReceived", "RoomMessageReceived"}));
  // Ids are returned in the order posted, so the first one belongs to bob's line, which the
  // newest-first listing puts last.
  const json given_ids = json::parse(ids->body);
  EXPECT_EQ(all[3]["id"], given_ids[0]);
  // `data` is a string holding JSON text, not a nested object, so it is compared as text here and
  // needs the second parse in data_of elsewhere.
  EXPECT_EQ(all[1]["data"], R"({"u":1})");
  for (const json& e : all) {
    EXPECT_TRUE(std::regex_match(e["timestamp"].get<std::string>(), kStoredTime)) << e;
    EXPECT_TRUE(e["data"].is_string());
  }

  // Room lines: the line one level down, "Out" whoever said it, no mark of one's own.
  for (auto [at, who, text] : {std::tuple{0, "listener", "mine"}, std::tuple{3, "bob", "hi"}}) {
    json data = data_of(all[at]);
    EXPECT_EQ(data["version"], 1);
    const json& line = data["message"];
    EXPECT_EQ(line["username"], who);
    EXPECT_EQ(line["message"], text);
    EXPECT_EQ(line["roomName"], "jazz");
    EXPECT_EQ(line["direction"], "Out");
    EXPECT_FALSE(line.contains("self"));
    EXPECT_FALSE(data.contains("self"));
    EXPECT_TRUE(std::regex_match(line["timestamp"].get<std::string>(), kStoredTime));
  }
  // Copied by value, because data_of returns a temporary that a reference into it would not keep
  // alive.
  const json pm = data_of(all[2])["message"];
  EXPECT_TRUE(pm["id"].is_number_integer());
  EXPECT_EQ(pm["username"], "ann");
  EXPECT_EQ(pm["direction"], "In");
  EXPECT_EQ(pm["isAcknowledged"], false);
  EXPECT_EQ(pm["wasReplayed"], false);

  // Listed by time stamp: a line stamped ahead of the clock stays on top, one stamped earlier
  // than the others goes below them. The count says what a test makes it say.
  ASSERT_EQ(control("/control/events", R"([
      {"room":"jazz","username":"bob","message":"ahead","timestamp":"2999-01-01T00:00:00.0000000"},
      {"room":"jazz","username":"bob","message":"past","timestamp":"2000-01-01T00:00:00.0000000"},
      {"room":"jazz","username":"bob","message":"now"}])"),
            200);
  // Private messages and the status change are skipped, leaving the five room lines to compare by
  // order alone.
  std::vector<std::string> lines;
  for (const json& e : get("/api/v0/events"))
    if (e["type"] == "RoomMessageReceived") lines.push_back(data_of(e)["message"]["message"]);
  EXPECT_EQ(lines, (std::vector<std::string>{"ahead", "now", "mine", "hi", "past"}));
  // The log now holds 4 + 3 = 7 events, so a skew of -5 reports 2. A skew of -50 would fall below
  // zero, and the header stops at 0.
  ASSERT_EQ(control("/control/events/count", R"({"skew":-5})"), 204);
  EXPECT_EQ(call("GET", "/api/v0/events").headers.find("X-Total-Count")->second, "2");
  ASSERT_EQ(control("/control/events/count", R"({"skew":-50})"), 204);
  EXPECT_EQ(call("GET", "/api/v0/events").headers.find("X-Total-Count")->second, "0");

  EXPECT_EQ(daemon_.client().Delete("/control/events")->status, 204);
  EXPECT_EQ(get("/api/v0/events"), json::array());
}

// The log and the conversations live in the app folder; what is unacknowledged at a start is
// delivered again, and only an acknowledgement stops that.
TEST_F(FakeSlskdApi, UnacknowledgedMessagesComeAgainAfterEveryRestart) {
  ASSERT_EQ(control("/control/events", R"([{"from":"ann","message":"one"},
                                           {"from":"ann","message":"two"}])"),
            200);
  ASSERT_EQ(call("POST", "/api/v0/conversations/ann", R"("back")").status, 201);
  ASSERT_EQ(call("POST", "/api/v0/rooms/joined", R"("jazz")").status, 201);
  // Only ann's two messages are events here. The reply to her and the joining of the room add
  // none.
  const json before = get("/api/v0/events");
  ASSERT_EQ(before.size(), 2u);

  // Ends the process, waits for it, and starts it again on the same folders, returning once it
  // serves and is logged in. The log survives this, the joined rooms do not.
  daemon_.restart();
  EXPECT_EQ(get("/api/v0/rooms/joined"), json::array());
  json events = get("/api/v0/events");
  ASSERT_EQ(events.size(), 4u);
  // The two redelivered events sit on top, and the older two follow unchanged, ids included.
  EXPECT_EQ(json(events.begin() + 2, events.end()), before);
  std::vector<long long> replayed;
  // Index 1 before 0 reads the newest-first list oldest first, giving "one" and then "two".
  for (int i : {1, 0}) {
    EXPECT_EQ(events[i]["type"], "PrivateMessageReceived");
    const json line = data_of(events[i])["message"];
    EXPECT_EQ(line["wasReplayed"], true);
    replayed.push_back(line["id"]);
  }
  std::vector<long long> original;
  for (int i : {1, 0}) original.push_back(data_of(before[i])["message"]["id"]);
  EXPECT_EQ(replayed, original);
  // A replay is a new event about the same message: the event id changes while the message id
  // stays.
  EXPECT_NE(events[0]["id"], before[0]["id"]);

  json messages = get("/api/v0/conversations/ann/messages");
  ASSERT_EQ(messages.size(), 3u);
  std::vector<std::string> directions;
  for (const json& m : messages) {
    directions.push_back(m["direction"]);
    EXPECT_EQ(m["username"], "ann");
  }
  // A conversation is listed oldest first, the reverse of the event log.
  EXPECT_EQ(directions, (std::vector<std::string>{"In", "In", "Out"}));
  // A message sent from here counts as acknowledged at once, which is why the conversation shows 2
  // unacknowledged out of 3.
  EXPECT_EQ(messages[2]["isAcknowledged"], true);
  EXPECT_EQ(get("/api/v0/conversations"),
            json::parse(R"([{"username":"ann","isActive":true,"unAcknowledgedMessageCount":2,)"
                        R"("hasUnAcknowledgedMessages":true}])"));

  // One acknowledged: only the other comes again.
  const long long first_id = messages[0]["id"];
  auto ack = call("PUT", "/api/v0/conversations/ann/" + std::to_string(first_id));
  EXPECT_EQ(ack.status, 200);
  EXPECT_EQ(ack.body, "");
  daemon_.restart();
  events = get("/api/v0/events");
  // One replay joins the four events already kept, 4 + 1 = 5, and it is the second message, since
  // the first was acknowledged.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(data_of(events[0])["message"]["id"], messages[1]["id"]);

  // All acknowledged: nothing comes again.
  EXPECT_EQ(call("PUT", "/api/v0/conversations/ann").status, 200);
  daemon_.restart();
  EXPECT_EQ(get("/api/v0/events").size(), 5u);
  EXPECT_EQ(get("/api/v0/conversations")[0]["unAcknowledgedMessageCount"], 0);
}

TEST_F(FakeSlskdApi, ConversationsRefuseWhatTheDaemonRefuses) {
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
  };
  // The rows run in order against one daemon. Bob's conversation exists only after the 201 row, so
  // the last 404 is about the unknown message id, not a missing conversation.
  const Case cases[] = {
      {"GET", "/api/v0/conversations/nobody/messages", "", 404},
      {"PUT", "/api/v0/conversations/nobody", "", 404},
      {"POST", "/api/v0/conversations/bob", R"("")", 400},
      {"POST", "/api/v0/conversations/bob", R"({"text":"hi"})", 400},
      {"POST", "/api/v0/conversations/bob", R"("hi")", 201},
      {"PUT", "/api/v0/conversations/bob/999", "", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    EXPECT_EQ(call(c.method, c.path, c.body).status, c.status);
  }
  // A raw reply stands in for the stored one until cleared.
  ASSERT_EQ(control("/control/conversation-messages/bob", R"({"odd":1})"), 204);
  EXPECT_EQ(call("GET", "/api/v0/conversations/bob/messages").body, R"({"odd":1})");
  ASSERT_EQ(control("/control/conversation-messages/bob", ""), 204);
  // Only "hi" is stored: neither of the posts answered with 400 left a message behind.
  EXPECT_EQ(get("/api/v0/conversations/bob/messages").size(), 1u);
}

TEST_F(FakeSlskdApi, RoomsAreJoinedOnceAndOnlyJoinedRoomsAnswer) {
  // Set before anyone joins, so the join reply in the table can already list bob.
  ASSERT_EQ(control("/control/rooms/users/jazz", R"([{"username":"bob","status":"Online"}])"), 204);
  ASSERT_EQ(control("/control/rooms/refuse", R"(["vip"])"), 204);
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
    // No value means that some explanatory text is expected, whatever it says. An empty string
    // demands an empty body.
    std::optional<std::string> reply;
  };
  // The order matters: each row depends on the state left by those before it. The first three fail
  // because jazz is not joined yet, the second join answers 200 instead of 201, and the refused
  // "vip" must be absent from the list that follows.
  const Case cases[] = {
      {"GET", "/api/v0/rooms/joined/jazz/users", "", 404, std::nullopt},
      {"POST", "/api/v0/rooms/joined/jazz/messages", R"("hi")", 404, std::nullopt},
      {"DELETE", "/api/v0/rooms/joined/jazz", "", 404, std::nullopt},
      {"POST", "/api/v0/rooms/joined", R"("jazz")", 201,
       R"({"name":"jazz","isPrivate":false,"users":[{"username":"bob","status":"Online"}],)"
       R"("messages":[]})"},
      {"POST", "/api/v0/rooms/joined", R"("jazz")", 200, ""},
      {"POST", "/api/v0/rooms/joined", R"("vip")", 403, std::nullopt},
      {"GET", "/api/v0/rooms/joined", "", 200, R"(["jazz"])"},
      {"GET", "/api/v0/rooms/joined/jazz/users", "", 200,
       R"([{"username":"bob","status":"Online"}])"},
      {"POST", "/api/v0/rooms/joined/jazz/messages", R"("hi")", 201, ""},
      {"DELETE", "/api/v0/rooms/joined/jazz", "", 204, ""},
      {"GET", "/api/v0/rooms/joined", "", 200, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    auto reply = call(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, c.status);
    if (c.reply) {
      // Compared as raw text, so key order and spacing in the reply count too.
      EXPECT_EQ(reply.body, *c.reply);
    } else {
      EXPECT_FALSE(reply.body.empty());  // a text saying why
    }
  }
}

}  // namespace
}  // namespace cv::slsk
