// The daemon's event feed: incoming room and private lines, handled oldest first and each
// once (across passes, daemon restarts and program restarts, the feed being kept by the
// daemon), own echoes, party lines, acknowledged private lines, malformed events and pages,
// and the keep_chat_history rule. Plus the seen set on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/listeners.hpp"
#include "chat/event_poller.hpp"
#include "chat_line_fixture.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/player/engine/null_output.hpp"
#include "daemon/seen_events.hpp"
#include "daemon/sidecar.hpp"
#include "player/player_setup.hpp"
#include "soulseek/daemon_starts.hpp"
#include "soulseek/daemon_status.hpp"
#include "support/daemon_time.hpp"

namespace corvane {
namespace {

using chat_fixture::ChatLines;
using chat_fixture::ChatMessage;
using chat_fixture::Json;
using room_fixture::eventually;
using room_fixture::LogCapture;

class ChatEvents : public ChatLines {
 protected:
  void SetUp() override { start_daemon(); }

  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Json& line : line_values()) out.push_back(line["text"]);
    return out;
  }
  // Waits until the line with this text has been shown.
  bool wait_text(const std::string& text) {
    return eventually([&] {
      for (const std::string& t : texts())
        if (t == text) return true;
      return false;
    });
  }

  // The program ends and starts again on the same library and daemon folders.
  void restart_program(std::chrono::milliseconds poll_period = std::chrono::milliseconds(20)) {
    slsk::stop_sidecar(app_);
    const auto settings = state_->config.lock()->clone();
    auto conn = cv::core::db::open_database(home_ / "data/Corvane/library.db");
    ASSERT_TRUE(conn) << conn.error().chain();
    PlayerParts player = make_player(std::make_shared<cv::player::PacedNullBackend>());
    state_ = std::make_shared<AppState>(settings, std::move(*conn), std::move(player.controller));
    add_listeners(*state_);
    state_->daemon_starts->readiness.deadline = std::chrono::seconds(20);
    state_->chat_events.lock()->poll_period = poll_period;
    app_ = AppHandle(events_, nullptr);
    app_.manage(state_);
    start_daemon();
  }

  // The daemon's record of one user's conversation.
  Json conversation(const std::string& user) {
    auto reply = daemon("GET", "/api/v0/conversations/" + user + "/messages");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return Json::parse(reply.body);
  }
};

TEST_F(ChatEvents, FeedIsHandledOldestFirstAndEachEventOnce) {
  // Appended in this order, so the feed answers them newest first.
  feed(Json::array({{{"room", "jazz"}, {"username", "bob"}, {"message", "first"}},
                    {{"from", "carol"}, {"message", "second"}}}));
  ASSERT_TRUE(wait_lines(2));
  auto shown = lines();
  ASSERT_EQ(shown.size(), 2u);
  const auto ts0 = std::to_string(Json::parse(shown[0])["ts"].get<std::int64_t>());
  const auto ts1 = std::to_string(Json::parse(shown[1])["ts"].get<std::int64_t>());
  EXPECT_EQ(shown[0], R"({"id":1,"kind":"room","room":"jazz","peer":null,"username":"bob",)"
                      R"("text":"first","ts":)" +
                          ts0 + "}");
  EXPECT_EQ(shown[1], R"({"id":2,"kind":"private_in","room":null,"peer":"carol",)"
                      R"("username":"carol","text":"second","ts":)" +
                          ts1 + "}");

  // A later event comes with a later pass, whose page still holds the first two.
  feed(Json::array({{{"room", "jazz"}, {"username", "bob"}, {"message", "third"}}}));
  ASSERT_TRUE(wait_text("third"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(rows().size(), 3u);

  auto polls = requests("GET", "/api/v0/events");
  ASSERT_GE(polls.size(), 2u);
  for (const Json& poll : polls) EXPECT_EQ(poll["target"], "/api/v0/events?offset=0&limit=50");
}

TEST_F(ChatEvents, MoreThanAPageBetweenTwoPassesIsAllTakenIn) {
  Json many = Json::array();
  for (int i = 0; i < 130; ++i)
    many.push_back({{"room", "jazz"}, {"username", "bob"}, {"message", std::to_string(i)}});
  feed(many);
  ASSERT_TRUE(wait_text("129"));
  ASSERT_TRUE(eventually([&] { return texts().size() >= 130; }));
  std::vector<std::string> expected;
  for (int i = 0; i < 130; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(texts(), expected);
}

TEST_F(ChatEvents, OwnEchoesAreNotShownTwiceAndPartyLinesAreOrdinaryLines) {
  // The daemon echoes a posted line back on the feed under the configured name, with
  // direction "Out" like every room line: only the name tells it is ours.
  join("jazz");
  ASSERT_EQ(run_async("slsk_send_room_message", R"({"name":"jazz","text":"mine"})").body, "null");
  feed(Json::array({
      {{"room", "jazz"}, {"username", "alice"}, {"message", "[cv-party]own"}},
      {{"room", "jazz"}, {"username", "bob"}, {"message", "[cv-party]{\"t\":\"play\"}"}},
      {{"room", "jazz"}, {"username", "bob"}, {"message", "[cv-part"}},
      {{"room", "jazz"}, {"username", "Alice"}, {"message", "someone else"}},
      {{"room", "jazz"}, {"username", "bob"}, {"message", "done"}},
  }));
  ASSERT_TRUE(wait_text("done"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"mine", "[cv-party]{\"t\":\"play\"}", "[cv-part",
                                               "someone else", "done"}));
  auto stored = rows();
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[0].username, "alice");
  EXPECT_EQ(stored[1].text, "[cv-party]{\"t\":\"play\"}");
  EXPECT_EQ(stored[3].username, "Alice");
}

TEST_F(ChatEvents, IncomingLinesNotStoredAreStillShownWithIdZero) {
  state_->config.lock()->soulseek.keep_chat_history = false;
  feed(Json::array({{{"from", "bob"}, {"message", "off"}}}));
  ASSERT_TRUE(wait_text("off"));
  state_->config.lock()->soulseek.keep_chat_history = true;
  break_chat_table();
  feed(Json::array({{{"room", "r"}, {"username", "bob"}, {"message", "refused"}}}));
  ASSERT_TRUE(wait_text("refused"));
  for (const Json& line : line_values()) EXPECT_EQ(line["id"], 0) << line.dump();
  EXPECT_TRUE(rows().empty());
}

// A line of any length arrives: what is kept and shown of it is bounded.
TEST_F(ChatEvents, AnOverlongLineIsKeptAndShownCutShort) {
  const std::string huge = std::string(4095, 'x') + "é" + std::string(1 << 20, 'y');
  feed(Json::array({{{"room", "jazz"}, {"username", "bob"}, {"message", huge}}}));
  ASSERT_TRUE(wait_lines(1));
  const std::string cut = std::string(4095, 'x') + "…";
  EXPECT_EQ(line_values()[0]["text"], cut);
  EXPECT_EQ(rows().at(0).text, cut);
}

TEST_F(ChatEvents, MalformedEventsAreSkippedForGood) {
  const auto room = [](std::string_view line) {
    return Json{{"type", "RoomMessageReceived"},
                {"data", R"({"version":1,"message":)" + std::string(line) + "}"}};
  };
  feed(Json::array({
      {{"type", "UserStatusChanged"}, {"data", R"({"username":"u","message":"m"})"}},
      {{"type", "roommessagereceived"},
       {"data", R"({"version":1,"message":{"timestamp":"t","username":"u","message":"case"}})"}},
      // The line's fields at the top level, as the daemon never sends them.
      {{"type", "RoomMessageReceived"},
       {"data", R"({"timestamp":"t","username":"u","message":"flat","roomName":"r"})"}},
      {{"type", "RoomMessageReceived"},
       {"data", R"({"version":1,"message":{"timestamp":"t","username":"u","message":"x"}} x)"}},
      room(R"({"timestamp":"t","username":"u"})"),
      room(R"({"timestamp":"t","username":"u","message":"dup","message":"dup"})"),
      room(R"({"timestamp":"t","username":"u","message":"room","roomName":5})"),
      room(R"(["not an object"])"),
      {{"type", "PrivateMessageReceived"},
       {"data", R"({"version":1,"message":{"timestamp":"t","message":"who"}})"}},
      room(R"({"timestamp":"t","username":"u","message":"no room"})"),
  }));
  ASSERT_TRUE(wait_text("no room"));
  feed(Json::array({{{"from", "bob"}, {"message", "later"}}}));
  ASSERT_TRUE(wait_text("later"));
  auto shown = line_values();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]["room"], "");
  EXPECT_EQ(shown[0]["username"], "u");
}

TEST_F(ChatEvents, BadPagesAreLoggedAndHandleNothing) {
  LogCapture log;
  const std::string kFailed = "chat event poll failed: ";
  const std::string kMalformed = kFailed + "slskd api error: malformed events: ";
  const struct {
    int status;
    const char* body;
    std::string logged;
  } cases[] = {
      {404, "", kFailed + "slskd api error: 404 Not Found: "},
      {200, R"({"events":[]})", kMalformed + "invalid type: map, expected a sequence"},
      {200, R"([{"timestamp":"t","type":"x","data":"{}"}])", kMalformed + "missing field `id`"},
      {200, R"([{"timestamp":"t","type":"x","data":{},"id":"1"}])",
       kMalformed + "`data`: invalid type: map, expected a string"},
      {200, R"([{"timestamp":"t","type":"x","data":"{}","id":"1","id":"2"}])",
       kMalformed + "duplicate field `id`"},
      {200, "[", kFailed + "slskd api error: invalid JSON response from /api/v0/events"},
  };
  // Each fault goes on top of the ones before; the line waiting in the feed is never handled
  // while one holds.
  bool fed = false;
  for (const auto& c : cases) {
    const std::size_t before = log.count(c.logged);
    Json fault = {{"method", "GET"},
                  {"path", "/api/v0/events"},
                  {"status", c.status},
                  {"body", c.body},
                  {"content_type", "application/json"}};
    control("/control/override", fault.dump());
    if (!std::exchange(fed, true)) feed(Json::array({{{"from", "bob"}, {"message", "waiting"}}}));
    EXPECT_TRUE(eventually([&] { return log.count(c.logged) > before; })) << c.logged;
  }
  EXPECT_TRUE(lines().empty());
  // The first good page is handled whole.
  ASSERT_EQ(daemon("DELETE", "/control/override").status, 204);
  ASSERT_TRUE(wait_text("waiting"));
  EXPECT_EQ(lines().size(), 1u);
}

TEST_F(ChatEvents, NamesOverTheSoulseekLimitsAreRefusedLineByLine) {
  LogCapture log;
  const std::string long_user(31, 'n');
  const std::string long_room(25, 'r');
  std::string at_limit;
  for (int i = 0; i < 30; ++i) at_limit += "ü";  // 30 characters, 60 bytes
  feed(Json::array({
      {{"room", "jazz"}, {"username", long_user}, {"message", "too long a sender"}},
      {{"room", long_room}, {"username", "bob"}, {"message", "too long a room"}},
      {{"from", long_user}, {"message", "too long a peer"}},
      {{"room", "jazz"},
       {"username", "bob"},
       {"message", "too long an id"},
       {"id", std::string(65, '9')}},
      {{"room", std::string(24, 'r')}, {"username", at_limit}, {"message", "at the limits"}},
      {{"from", "carol"}, {"message", "last"}},
  }));
  ASSERT_TRUE(wait_text("last"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"at the limits", "last"}));
  EXPECT_EQ(rows().size(), 2u);
  // Counted once the pass is over, in one line.
  EXPECT_TRUE(eventually(
      [&] { return log.count("refused 4 chat events with names over the Soulseek limits") == 1; }));
  // Refused lines are remembered as taken: a later pass does not count them again.
  feed(Json::array({{{"from", "carol"}, {"message", "after"}}}));
  ASSERT_TRUE(wait_text("after"));
  EXPECT_EQ(log.count("refused"), 1u);
}

TEST_F(ChatEvents, RestartsOfTheDaemonOrOfTheProgramReplayNothingAndLoseNothing) {
  feed(Json::array(
      {{{"room", "r"}, {"username", "u"}, {"message", "a"}}, {{"from", "bob"}, {"message", "b"}}}));
  ASSERT_TRUE(wait_lines(2));
  // The daemon keeps its log: the new daemon's feed holds both events again.
  const auto generation = start_generation();
  start_daemon();
  ASSERT_NE(start_generation(), generation);
  feed(Json::array({{{"room", "r"}, {"username", "u"}, {"message", "c"}}}));
  ASSERT_TRUE(wait_text("c"));

  // So does the program's next run, with a fresh memory.
  restart_program();
  feed(Json::array({{{"room", "r"}, {"username", "u"}, {"message", "d"}}}));
  ASSERT_TRUE(wait_text("d"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b", "c", "d"}));
  std::vector<std::string> stored;
  for (const ChatMessage& row : rows()) stored.push_back(row.text);
  EXPECT_EQ(stored, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(ChatEvents, PrivateLinesAreAcknowledgedOnceStoredAndStoredOnceWhenDeliveredAgain) {
  feed(Json::array({{{"from", "bob"}, {"message", "psst"}}}));
  ASSERT_TRUE(wait_text("psst"));
  ASSERT_TRUE(eventually([&] { return conversation("bob")[0]["isAcknowledged"] == true; }));

  // An acknowledgement that does not reach the daemon: the server delivers the line again at
  // the next login, as a new event, and it is stored only once.
  control("/control/override", R"({"method":"PUT","path":"/api/v0/conversations/.*",)"
                               R"("status":500,"body":"down"})");
  const auto acks = [&] { return requests("PUT", "/api/v0/conversations/bob").size(); };
  const std::size_t acks_before = acks();
  feed(Json::array({{{"from", "bob"}, {"message", "again"}}}));
  ASSERT_TRUE(wait_text("again"));
  // The refused acknowledgement must have been tried before the daemon answers again.
  ASSERT_TRUE(eventually([&] { return acks() > acks_before; }));
  ASSERT_EQ(daemon("DELETE", "/control/override").status, 204);
  EXPECT_EQ(conversation("bob")[1]["isAcknowledged"], false);
  start_daemon();
  ASSERT_TRUE(eventually([&] { return conversation("bob")[1]["isAcknowledged"] == true; }));
  feed(Json::array({{{"from", "bob"}, {"message", "after"}}}));
  ASSERT_TRUE(wait_text("after"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"psst", "again", "after"}));
  EXPECT_EQ(rows().size(), 3u);
}

// A line stamped ahead of the clock (set back since, say by NTP) stays at the top of the
// daemon's log, which is ordered by time stamp: it hides nothing said after it, in rooms or in
// private, before or after a restart of the daemon or the program, and nothing is stored twice.
TEST_F(ChatEvents, ALineStampedAheadOfTheClockHidesNothingSaidAfterIt) {
  feed(Json::array({{{"room", "r"},
                     {"username", "u"},
                     {"message", "ahead"},
                     {"timestamp", cv::test::daemon_time(cv::test::wall_ms() + 86'400'000)}}}));
  ASSERT_TRUE(wait_text("ahead"));
  feed(Json::array(
      {{{"room", "r"}, {"username", "u"}, {"message", "a"}}, {{"from", "bob"}, {"message", "b"}}}));
  ASSERT_TRUE(wait_text("b"));
  start_daemon();
  feed(Json::array({{{"room", "r"}, {"username", "u"}, {"message", "c"}}}));
  ASSERT_TRUE(wait_text("c"));
  restart_program();
  feed(Json::array(
      {{{"room", "r"}, {"username", "u"}, {"message", "d"}}, {{"from", "bob"}, {"message", "e"}}}));
  ASSERT_TRUE(wait_text("e"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"ahead", "a", "b", "c", "d", "e"}));
  EXPECT_EQ(rows().size(), 6u);
}

// The poller's passes made by hand, one at a time, on the running daemon.
class ChatBursts : public ChatEvents {
 protected:
  static constexpr auto kNever = std::chrono::hours(1);
  void SetUp() override {
    state_->chat_events.lock()->poll_period = kNever;
    start_daemon();
  }
  void pass() {
    const cv::slsk::SlskClient client = state_->sidecar.lock()->value().client;
    auto polled = chat::poll_chat_events(app_, *state_, client);
    ASSERT_TRUE(polled) << polled.error().display();
  }
  static Json burst(const std::string& prefix, int n) {
    Json many = Json::array();
    for (int i = 0; i < n; ++i)
      many.push_back(
          {{"room", "jazz"}, {"username", "bob"}, {"message", prefix + std::to_string(i)}});
    return many;
  }
};

TEST_F(ChatBursts, ABurstOfManyPagesIsTakenInWholeOldestFirstAcrossPassesAndRestarts) {
  feed(burst("", 2600));
  // Each pass takes in a bounded share of the burst, from its oldest line on.
  pass();
  pass();
  const std::size_t shown = texts().size();
  EXPECT_GT(shown, 0u);
  EXPECT_LE(shown, 1000u);
  // Lines said meanwhile wait their turn; a new run of the program, with no memory of where
  // the last one stood, carries on where the library says it did.
  feed(burst("late ", 3));
  restart_program(kNever);
  for (int i = 0; i < 20 && texts().size() < 2603; ++i) pass();

  std::vector<std::string> expected;
  for (int i = 0; i < 2600; ++i) expected.push_back(std::to_string(i));
  for (int i = 0; i < 3; ++i) expected.push_back("late " + std::to_string(i));
  EXPECT_EQ(texts(), expected);
  EXPECT_EQ(rows().size(), expected.size());
  // Quiet again: a pass reads one page and shows nothing more.
  pass();
  EXPECT_EQ(texts().size(), expected.size());
  for (const Json& poll : requests("GET", "/api/v0/events")) {
    const std::string target = poll["target"];
    const auto limit = std::stoul(target.substr(target.rfind('=') + 1));
    EXPECT_LE(limit, 2 * chat::kEventPage) << target;
  }
}

// A burst longer than a pass, with the daemon's count of its log off by any amount: the lines
// are still all taken in, oldest first and each once, by their ids where the count fails.
TEST_F(ChatBursts, AnEventCountOffByAnyAmountStillLetsEveryLineIn) {
  std::vector<std::string> expected;
  for (long long skew : {7LL, -7LL, 400LL, -400LL, 100'000LL, -100'000LL}) {
    control("/control/events/count", Json{{"skew", skew}}.dump());
    const std::string prefix = std::to_string(skew) + ":";
    feed(burst(prefix, 1100));
    for (int i = 0; i < 1100; ++i) expected.push_back(prefix + std::to_string(i));
    for (int i = 0; i < 12 && texts().size() < expected.size(); ++i) pass();
    ASSERT_EQ(texts(), expected) << skew;
  }
  EXPECT_EQ(rows().size(), expected.size());
}

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(std::to_string(i));
  return out;
}

std::vector<std::string_view> views(const std::vector<std::string>& ids) {
  return {ids.begin(), ids.end()};
}

TEST(SeenEvents, DropsTheOldestButNeverThePageInHand) {
  chat::SeenEvents seen;
  for (int page = 0; page < 8; ++page) {
    auto ids = numbered(page * 50, page * 50 + 50);
    EXPECT_EQ(seen.admit_page(views(ids)), std::vector<bool>(50, true));
  }
  EXPECT_EQ(seen.size(), chat::SeenEvents::kCapacity);

  // A full set and a page of 49 old ids and one new: only the new one is handled, and the
  // one dropped to make room is the oldest not on the page.
  auto page = numbered(0, 49);
  page.push_back("new");
  std::vector<bool> expected(49, false);
  expected.push_back(true);
  EXPECT_EQ(seen.admit_page(views(page)), expected);
  EXPECT_EQ(seen.size(), chat::SeenEvents::kCapacity);
  EXPECT_FALSE(seen.contains("49"));
  EXPECT_TRUE(seen.contains("0"));
  EXPECT_TRUE(seen.contains("50"));
  EXPECT_EQ(seen.admit_page(views(page)), std::vector<bool>(50, false));

  // A page larger than the set is kept whole; an id twice in a page counts once.
  auto big = numbered(1000, 1450);
  big.push_back("1000");
  auto fresh = seen.admit_page(views(big));
  EXPECT_EQ(std::count(fresh.begin(), fresh.end(), true), 450);
  EXPECT_FALSE(fresh.back());
  EXPECT_EQ(seen.size(), 450u);
  EXPECT_EQ(seen.admit_page(views(big)), std::vector<bool>(451, false));
}

}  // namespace
}  // namespace corvane
