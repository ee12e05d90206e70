// The room directory, joins, leaves, room users and the automatic-join list against the fake
// daemon, and the automatic joins that wait for the daemon to log in.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "chat/room_joins.hpp"
#include "cv/core/config/app_config.hpp"
#include "slsk_room_fixture.hpp"

namespace corvane {
namespace {

using room_fixture::eventually;
using room_fixture::Json;
using room_fixture::RoomDaemon;
using namespace std::chrono_literals;

constexpr const char* kNotRunning = "Soulseek is not running — connect in Settings first";

// Every test on this fixture begins with a running daemon; the tests without one use
// ChatRoomsStopped.
class ChatRooms : public RoomDaemon {
 protected:
  void SetUp() override { start_daemon(); }
};

// Rows keep the daemon's order, "zeta" before "Alpha". Only userCount and isPrivate are renamed in
// the answer, absent fields become 0 or false, and unknown ones are dropped.
TEST_F(ChatRooms, DirectoryIsReadStrictlyAndAnsweredInOrder) {
  // 4294967295 is the largest value an unsigned 32-bit count can hold; one more is refused in the
  // cases below.
  control("/control/rooms/available",
          R"([{"name":"zeta","userCount":4294967295,"isPrivate":true,"isOwned":true,)"
          R"("isModerated":true,"extra":{"x":1}},{"name":"Alpha"}])");
  EXPECT_EQ(run_async("slsk_rooms_available").body,
            R"([{"name":"zeta","user_count":4294967295,"is_private":true,"isOwned":true,)"
            R"("isModerated":true},{"name":"Alpha","user_count":0,"is_private":false,)"
            R"("isOwned":false,"isModerated":false}])");
  control("/control/rooms/available", "[]");
  EXPECT_EQ(run_async("slsk_rooms_available").body, "[]");

  const std::string kMalformed = "slskd api error: malformed rooms list: ";
  // Each body has one fault, and that fault refuses the whole list, even when another row is good.
  // In the duplicate case column 24 is the closing brace of the object. The last body is not JSON
  // at all, so it fails earlier, with a message that names the address instead of the list.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"rooms":[]})", kMalformed + "invalid type: map, expected a sequence"},
      {R"([{"name":"a"},7])", kMalformed + "invalid type: integer `7`, expected struct RoomInfo"},
      {R"([{"userCount":3}])", kMalformed + "missing field `name`"},
      {R"([{"name":"a","name":"b"}])", kMalformed + "duplicate field `name` at line 1 column 24"},
      {R"([{"name":"a","userCount":-1}])",
       kMalformed + "`userCount`: invalid value: integer `-1`, expected u32"},
      {R"([{"name":"a","userCount":4294967296}])",
       kMalformed + "`userCount`: invalid value: integer `4294967296`, expected u32"},
      {R"([{"name":"a","userCount":1.5}])",
       kMalformed + "`userCount`: invalid type: floating point `1.5`, expected u32"},
      {R"([{"name":"a","isPrivate":null}])",
       kMalformed + "`isPrivate`: invalid type: null, expected a boolean"},
      {R"([{"name":3}])", kMalformed + "`name`: invalid type: integer `3`, expected a string"},
      {"[{",
       "slskd api error: invalid JSON response from /api/v0/rooms/available: "
       "key must be a string at line 1 column 3"},
  };
  for (const auto& [body, error] : cases) {
    control("/control/rooms/available", body);
    EXPECT_EQ(run_async("slsk_rooms_available").error(), error) << body;
  }
  // The daemon's own refusal, empty body and all.
  control("/control/override", R"({"method":"GET","path":"/api/v0/rooms/available","status":404})");
  EXPECT_EQ(run_async("slsk_rooms_available").error(), "slskd api error: 404 Not Found: ");
}

// Unlike a malformed row, a name that is too long costs only its own row, and the rest of the list
// is still answered. The same holds for the directory, the users of a room and the conversations.
TEST_F(ChatRooms, NamesOverTheSoulseekLimitsAreRefusedRowByRow) {
  room_fixture::LogCapture log;
  // One character over what is accepted: the 24-character room name beside it stays in the answer.
  const std::string long_room(25, 'r');
  const std::string long_user(31, 'u');
  control("/control/rooms/available",
          Json::array({{{"name", long_room}}, {{"name", std::string(24, 'r')}}}).dump());
  EXPECT_EQ(run_async("slsk_rooms_available").body,
            R"([{"name":")" + std::string(24, 'r') +
                R"(","user_count":0,"is_private":false,"isOwned":false,"isModerated":false}])");
  join("jazz");
  // The plain string "eve" is not an object with a username, yet it is passed on.
  control("/control/rooms/users/jazz",
          Json::array({{{"username", long_user}}, {{"username", "bob"}}, "eve"}).dump());
  EXPECT_EQ(run_async("slsk_room_users", R"({"name":"jazz"})").body,
            R"([{"username":"bob"},"eve"])");
  control("/control/conversations",
          Json::array({{{"username", long_user}}, {{"username", "carol"}}}).dump());
  EXPECT_EQ(run_async("slsk_list_conversations").body, R"([{"username":"carol"}])");
  // Each list had one row too long, so each logs one line with its own count.
  for (const char* what : {"room directory: refused 1 rows", "room users: refused 1 rows",
                           "conversations: refused 1 rows"})
    EXPECT_EQ(log.count(what), 1u) << what;
}

// A join carries the name as a JSON string in the body, while leaving and listing users carry it
// as one encoded path segment. Each successful join or leave tells the page once, and a refused
// one does not.
TEST_F(ChatRooms, JoinLeaveAndUsersSpeakForTheRoomByName) {
  // One name in three spellings: its UTF-8 bytes, the path segment with the slash as %2F and the
  // quotes as %22, and the JSON argument.
  const std::string room = "Indie Rock \u00fc/\"x\"";
  const std::string encoded = "Indie%20Rock%20%C3%BC%2F%22x%22";
  const std::string name_arg = R"({"name":"Indie Rock \u00fc/\"x\""})";

  EXPECT_EQ(run_async("slsk_join_room", name_arg).body, "null");
  // events() returns what has been seen since the test began, so the counts further down are
  // running totals.
  EXPECT_EQ(events("chat://rooms"), std::vector<std::string>{"null"});
  EXPECT_EQ(joins(), std::vector<std::string>{R"("Indie Rock ü/\"x\"")"});
  EXPECT_EQ(run_async("slsk_rooms_joined").json(), Json::array({room}));

  // Passed on whatever its shape, members in byte order.
  control("/control/rooms/users/" + encoded, R"([{"username":"bob","countryCode":"DE"},"eve"])");
  EXPECT_EQ(run_async("slsk_room_users", name_arg).body,
            R"([{"countryCode":"DE","username":"bob"},"eve"])");
  EXPECT_EQ(requests("GET", "/api/v0/rooms/joined/").back()["path"],
            "/api/v0/rooms/joined/" + encoded + "/users");

  EXPECT_EQ(run_async("slsk_leave_room", name_arg).body, "null");
  EXPECT_EQ(requests("DELETE", "/api/v0/rooms/joined/").back()["path"],
            "/api/v0/rooms/joined/" + encoded);
  EXPECT_EQ(events("chat://rooms").size(), 2u);
  EXPECT_EQ(run_async("slsk_rooms_joined").body, "[]");

  // The joined list is passed on element by element; anything but an array is refused.
  control("/control/rooms/joined", R"(["a",{"name":"b","users":2},7])");
  EXPECT_EQ(run_async("slsk_rooms_joined").body, R"(["a",{"name":"b","users":2},7])");
  control("/control/rooms/joined", R"({"rooms":["a"]})");
  EXPECT_EQ(run_async("slsk_rooms_joined").error(),
            "slskd api error: malformed joined rooms: invalid type: map, expected a sequence");

  // The daemon answers a first join 201 with the room, and a join of a room it is already in
  // 200 with no body: both are joins. A room the server refuses is not, and tells nothing.
  EXPECT_EQ(run_async("slsk_join_room", R"({"name":"x"})").body, "null");
  EXPECT_EQ(run_async("slsk_join_room", R"({"name":"x"})").body, "null");
  // Names a room the fake server will turn down, to get a 403 instead of a join.
  control("/control/rooms/refuse", R"(["closed"])");
  EXPECT_EQ(run_async("slsk_join_room", R"({"name":"closed"})").error(),
            "slskd api error: 403 Forbidden: The server refused to let you join room closed");
  EXPECT_EQ(run_async("slsk_leave_room", R"({"name":"x"})").body, "null");
  EXPECT_EQ(run_async("slsk_leave_room", R"({"name":"x"})").error(),
            "slskd api error: 404 Not Found: Not joined to room x");
  // One for joining and one for leaving the first room, two for joining "x" twice, one for leaving
  // it. The refused join and the second leave add none.
  EXPECT_EQ(events("chat://rooms").size(), 5u);
}

// The command compares the new list with the one before and acts only on the difference. Names are
// compared by exact case, so going from "a" to "A" leaves one room and joins another.
TEST_F(ChatRooms, AutoJoinListJoinsWhatWasAddedAndLeavesWhatWasTakenOff) {
  // Takes the list as JSON text and wraps it into the command's argument.
  const auto set_rooms = [&](const char* rooms) {
    return run_async("set_auto_join_rooms", std::string(R"({"rooms":)") + rooms + "}");
  };
  EXPECT_EQ(set_rooms(R"(["a","b"])").body, "null");
  // joins() also adds up over the test: two here, five after the next list, which keeps "b" and
  // adds "c" twice and "A".
  EXPECT_EQ(joins(), (std::vector<std::string>{R"("a")", R"("b")"}));
  // A name listed twice is joined twice; a room taken off is left at once.
  EXPECT_EQ(set_rooms(R"(["b","c","c","A"])").body, "null");
  EXPECT_EQ(joins(), (std::vector<std::string>{R"("a")", R"("b")", R"("c")", R"("c")", R"("A")"}));
  auto leaves = requests("DELETE", "/api/v0/rooms/joined/");
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0]["path"], "/api/v0/rooms/joined/a");
  // The same list again touches no room but still tells the interface.
  EXPECT_EQ(set_rooms(R"(["b","c","c","A"])").body, "null");
  EXPECT_EQ(joins().size(), 5u);
  EXPECT_EQ(requests("DELETE", "/api/v0/rooms/joined/").size(), 1u);
  EXPECT_EQ(events("chat://rooms").size(), 3u);

  // Read back from disk to show that the order and the repeated name survive the save, not just in
  // the live settings.
  auto saved = cv::core::config::AppConfig::load(cv::core::config::config_path());
  ASSERT_TRUE(saved) << saved.error().chain();
  EXPECT_EQ(saved->soulseek.auto_join_rooms, (std::vector<std::string>{"b", "c", "c", "A"}));

  // A failed save answers its text; the live list is replaced, no room is touched.
  std::filesystem::remove_all(home_ / "config");
  // A plain file now stands where the config folder belongs, so creating the folder inside it must
  // fail.
  cv::test::write_file(home_ / "config", "not a folder");
  // rfind with position 0 tests for a prefix; the rest of the message is left unchecked.
  EXPECT_EQ(
      set_rooms(R"(["z"])").error().rfind("creating " + (home_ / "config/Corvane").string(), 0),
      0u);
  EXPECT_EQ(state_->config.lock()->soulseek.auto_join_rooms, std::vector<std::string>{"z"});
  EXPECT_EQ(joins().size(), 5u);
  EXPECT_EQ(events("chat://rooms").size(), 3u);
}

// The joining task asks for the server state again and again until it reads as logged in, then
// joins the rooms in list order, repeats included, and tells the page once after the last join.
TEST_F(ChatRooms, AutomaticJoinsWaitForLoginThenJoinInOrder) {
  // 10 ms between checks and 100000 of them allow about 1000 s, so the task does not run out of
  // attempts while the answers are being swapped.
  const chat::AutoJoinPacing quick{10ms, 100000};
  const auto server_checks = [&] { return requests("GET", "/api/v0/server").size(); };
  // None of these is logged in; each check goes on to the next.
  const char* not_logged_in[] = {R"({"state":"Connected"})", R"({"state":null})",
                                 R"({"address":"x"})", R"(["LoggedIn"])", "LoggedIn"};
  // Set before the task starts, so that its first check already finds a server that is not logged
  // in.
  control("/control/server", not_logged_in[0]);
  chat::start_auto_join_rooms(app_, start_generation(), {"b", "a", "b"}, quick);
  for (const char* server : not_logged_in) {
    control("/control/server", server);
    const std::size_t before = server_checks();
    // Three further checks, not one: a check under way during the swap may still have had the old
    // answer. The later ones surely got the new one, and show that the task went on after it.
    ASSERT_TRUE(eventually([&] { return server_checks() >= before + 3; })) << server;
  }
  EXPECT_TRUE(joins().empty());
  EXPECT_TRUE(events("chat://rooms").empty());

  // The state is a list of words, and LoggedIn counts wherever it stands among them.
  control("/control/server", R"({"state":"Connected, LoggedIn, Away"})");
  ASSERT_TRUE(eventually([&] { return !events("chat://rooms").empty(); }));
  // Needs no wait of its own, as the event comes only after all the joins.
  EXPECT_EQ(joins(), (std::vector<std::string>{R"("b")", R"("a")", R"("b")"}));
  EXPECT_EQ(events("chat://rooms"), std::vector<std::string>{"null"});
}

TEST_F(ChatRooms, AutomaticJoinsEndWithTheirStartOrTheirAttempts) {
  room_fixture::LogCapture log;
  control("/control/server", R"({"state":"Connected"})");
  // A start that is over asks nothing and joins nothing.
  chat::start_auto_join_rooms(app_, start_generation() + 1, {"stale"}, {1ms, 1000});
  // Three checks, never logged in: it gives up.
  chat::start_auto_join_rooms(app_, start_generation(), {"given-up"}, {1ms, 3});
  // The second task must have given up before the server state changes to logged in; otherwise it
  // could still join "given-up".
  ASSERT_TRUE(eventually(
      [&] { return log.count("no automatic room joins: not logged in after 3 checks") == 1; }));
  control("/control/server", R"({"state":"Connected, LoggedIn"})");
  chat::start_auto_join_rooms(app_, start_generation(), {"later"}, {1ms, 1000});
  ASSERT_TRUE(eventually([&] { return !events("chat://rooms").empty(); }));
  // Only the third task joined anything, which covers both earlier ones at once.
  EXPECT_EQ(joins(), std::vector<std::string>{R"("later")"});
  EXPECT_EQ(log.count("auto-joined room later"), 1u);
  EXPECT_EQ(events("chat://rooms").size(), 1u);
}

// The list is set while the daemon is stopped, so the joins can come only from the start that
// follows, not from the command that edits the list.
TEST_F(ChatRooms, EveryDaemonStartJoinsTheConfiguredRooms) {
  ASSERT_TRUE(run_async("slsk_stop").ok);
  state_->config.lock()->soulseek.auto_join_rooms = {"x", "y"};
  start_daemon();
  // The first check comes 2 s after the start.
  ASSERT_TRUE(eventually([&] { return !events("chat://rooms").empty(); }));
  EXPECT_EQ(joins(), (std::vector<std::string>{R"("x")", R"("y")"}));
}

// A restart that Corvane causes starts a new daemon, which is in no room: the rooms joined
// before it are joined again once it has logged in, and the page hears of it. Rooms the
// settings join are chat's own, and joined once. Settings the daemon takes while it runs
// leave it, and its rooms, as they are.
TEST_F(ChatRooms, RestartsCorvaneCausesRejoinTheRoomsJoinedBefore) {
  // Builds the folder arguments inside the temporary home.
  const auto dirs = [&](const char* download, const char* incomplete) {
    return Json{{"downloadDir", (home_ / download).string()},
                {"incompleteDir", (home_ / incomplete).string()}}
        .dump();
  };
  // The restarts flag decides which half of the loop applies: a new daemon with its rooms joined
  // again, or the same daemon left alone.
  struct Case {
    const char* command;
    std::string args;
    bool restarts;
  } cases[] = {
      {"set_soulseek_limits",
       R"({"uploadSlots":2,"downloadSlots":3,)"
       R"("uploadSpeedLimitKbps":100,"downloadSpeedLimitKbps":200})",
       true},
      {"set_privacy", R"({"sharingPaused":true,"keepChatHistory":true})", false},
      {"set_download_dirs", dirs("dl", "part"), false},
      {"slsk_set_share_folders", R"({"folders":[]})", false},
      {"slsk_set_credentials", R"({"username":"alice","password":"other"})", false},
      {"slsk_setup", "{}", true},
  };
  // Sorted, so that the comparison does not depend on the order in which the rooms were joined
  // again.
  const auto joined = [&] {
    auto rooms = run_async("slsk_rooms_joined").json().get<std::vector<std::string>>();
    std::sort(rooms.begin(), rooms.end());
    return rooms;
  };
  // "auto" is both on the automatic list and joined by hand. After a restart both paths could
  // claim it, and the check for exactly three joins shows that only one does.
  state_->config.lock()->soulseek.auto_join_rooms = {"auto"};
  for (const char* room : {"jazz", "auto", "ambient"})
    ASSERT_TRUE(run_async("slsk_join_room", Json{{"name", room}}.dump()).ok) << room;
  for (const Case& c : cases) {
    // Asking for the events first collects those still waiting in the log; clearing seen_ then
    // drops them, so the count below starts at zero.
    events("chat://rooms");
    seen_.clear();
    // Each daemon start has its own number, so comparing it before and after tells a restart from
    // a setting taken on the fly.
    const std::uint64_t before = start_generation();
    const std::size_t joins_before = joins().size();
    ASSERT_TRUE(run_async(c.command, c.args).ok) << c.command;
    if (!c.restarts) {
      EXPECT_EQ(start_generation(), before) << c.command;
      EXPECT_EQ(joined(), (std::vector<std::string>{"ambient", "auto", "jazz"})) << c.command;
      EXPECT_EQ(joins().size(), joins_before) << c.command;
      // The same daemon is still in its rooms, so there is no rejoining to wait for.
      continue;
    }
    ASSERT_NE(start_generation(), before) << c.command;
    // The automatic list and the rejoining of earlier rooms finish separately. After one event
    // only some of the rooms may be back, so the test waits for two.
    ASSERT_TRUE(eventually([&] { return events("chat://rooms").size() >= 2; })) << c.command;
    EXPECT_EQ(joined(), (std::vector<std::string>{"ambient", "auto", "jazz"})) << c.command;
    // The new daemon's record begins empty, so these are just the joins asked of it: three rooms,
    // each once.
    auto asked = joins();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{R"("ambient")", R"("auto")", R"("jazz")"}))
        << c.command;
  }
  // A room left before the restart stays left.
  ASSERT_TRUE(run_async("slsk_leave_room", R"({"name":"jazz"})").ok);
  events("chat://rooms");
  seen_.clear();
  // Differs from the first case in downloadSlots, 4 instead of 3, so this call changes a setting
  // too.
  ASSERT_EQ(run_async("set_soulseek_limits", R"({"uploadSlots":2,"downloadSlots":4,)"
                                             R"("uploadSpeedLimitKbps":100,)"
                                             R"("downloadSpeedLimitKbps":200})")
                .body,
            "null");
  ASSERT_TRUE(eventually([&] { return events("chat://rooms").size() >= 2; }));
  EXPECT_EQ(joined(), (std::vector<std::string>{"ambient", "auto"}));
}

// Leaves out the SetUp of ChatRooms, so no daemon has been started when the commands run.
class ChatRoomsStopped : public RoomDaemon {};

// Commands that need the daemon answer one fixed text, while the automatic list is a setting and
// can be changed without it.
TEST_F(ChatRoomsStopped, AnswerThatSoulseekIsNotRunning) {
  for (const char* name : {"slsk_rooms_available", "slsk_rooms_joined"})
    EXPECT_EQ(run_async(name).error(), kNotRunning) << name;
  for (const char* name : {"slsk_join_room", "slsk_leave_room", "slsk_room_users"})
    EXPECT_EQ(run_async(name, R"({"name":"a"})").error(), kNotRunning) << name;
  // The list is saved all the same, with nothing joined and no event.
  EXPECT_EQ(run_async("set_auto_join_rooms", R"({"rooms":["a"]})").body, "null");
  EXPECT_EQ(state_->config.lock()->soulseek.auto_join_rooms, std::vector<std::string>{"a"});
  // The live settings alone would not show that the list outlasts this run, so the file is read as
  // well.
  auto saved = cv::core::config::AppConfig::load(cv::core::config::config_path());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->soulseek.auto_join_rooms, std::vector<std::string>{"a"});
  EXPECT_TRUE(events("chat://rooms").empty());
}

}  // namespace
}  // namespace corvane
