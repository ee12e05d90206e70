// Chat lines read back from the library, the rooms' automatic-share marks, and the
// now-playing shares: the one-off command and the bridge's automatic posts under the 10 s
// rule, driven by a clock the test sets.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "chat/room_now_playing.hpp"
#include "command_fixture.hpp"
#include "cv/player/player_event.hpp"
#include "player/player_event_handling.hpp"
#include "slsk_room_fixture.hpp"

namespace corvane {
namespace {

using command_fixture::CommandFixture;
using room_fixture::eventually;
using room_fixture::Json;
using room_fixture::RoomDaemon;

// Rows go straight into the library with sql() and are read back through the commands, so these
// tests need no daemon and the expected ids are chosen by the test itself.
class ChatHistory : public CommandFixture {};

TEST_F(ChatHistory, PagesHoldTheNewestLinesOldestFirst) {
  sql("INSERT INTO chat_messages(id, kind, room, peer, username, text, ts) VALUES"
      " (1, 'room', 'it''s', NULL, 'bob', 'one', 10),"
      " (2, 'room', 'it''s', NULL, 'eve', 'two', 20),"
      " (3, 'room', 'it''s', NULL, 'bob', 'three', 20),"
      " (4, 'room', 'other', NULL, 'bob', 'elsewhere', 30),"
      " (5, 'private_in', NULL, 'carol', 'carol', 'hi', 15),"
      " (6, 'private_out', NULL, 'carol', 'me', 'hello', 12),"
      " (7, 'private_in', NULL, 'dan', 'dan', 'yo', 40),"
      " (8, 'private_in', NULL, 'carol', 'carol', 'back', 16)");
  // Ties on ts go by id.
  EXPECT_EQ(run("chat_history_room", R"({"room":"it's","limit":2})").body,
            R"([{"id":2,"kind":"room","room":"it's","peer":null,"username":"eve","text":"two",)"
            R"("ts":20},{"id":3,"kind":"room","room":"it's","peer":null,"username":"bob",)"
            R"("text":"three","ts":20}])");
  // Keeps the ids in the order the command answered them, so the comparisons below check the order
  // of a page as well as its contents.
  const auto ids = [&](const char* command, const char* args) {
    std::vector<std::int64_t> out;
    for (const auto& line : run(command, args).json()) out.push_back(line["id"]);
    return out;
  };
  EXPECT_EQ(ids("chat_history_room", R"({"room":"it's","limit":200})"),
            (std::vector<std::int64_t>{1, 2, 3}));
  // A limit of 0 means an empty page, not an unlimited one.
  EXPECT_EQ(ids("chat_history_room", R"({"room":"it's","limit":0})"), std::vector<std::int64_t>{});
  EXPECT_EQ(ids("chat_history_room", R"({"room":"nowhere","limit":5})"),
            std::vector<std::int64_t>{});
  // Both directions of a conversation, by time.
  EXPECT_EQ(ids("chat_history_private", R"({"peer":"carol","limit":10})"),
            (std::vector<std::int64_t>{6, 5, 8}));
  EXPECT_EQ(ids("chat_history_private", R"({"peer":"carol","limit":1})"),
            std::vector<std::int64_t>{8});
  // Peers come by their latest line, newest first: dan's is at 40 and carol's at 16. Carol has
  // three lines but is listed once.
  EXPECT_EQ(run("chat_private_peers").body, R"(["dan","carol"])");

  // The purge empties every thread.
  EXPECT_EQ(run("purge_chat_history").body, "8");
  // The purge answered 8, the number of rows inserted above, room and private lines together.
  // Afterwards the reads answer empty lists rather than errors.
  EXPECT_EQ(run("chat_history_room", R"({"room":"it's","limit":5})").body, "[]");
  EXPECT_EQ(run("chat_private_peers").body, "[]");
}

TEST_F(ChatHistory, PagesBeforeALineGoBackByTimeThenId) {
  sql("INSERT INTO chat_messages(id, kind, room, peer, username, text, ts) VALUES"
      " (1, 'room', 'r', NULL, 'bob', 'one', 10),"
      " (2, 'room', 'r', NULL, 'eve', 'two', 20),"
      " (3, 'room', 'r', NULL, 'bob', 'three', 20),"
      " (4, 'room', 'other', NULL, 'bob', 'elsewhere', 30),"
      " (5, 'private_in', NULL, 'carol', 'carol', 'hi', 15),"
      " (6, 'private_out', NULL, 'carol', 'me', 'hello', 12),"
      " (9, 'room', 'r', NULL, 'ann', 'late but early', 5),"
      " (8, 'private_in', NULL, 'carol', 'carol', 'back', 16)");
  // The same lines in the same shape as a page without a cursor.
  EXPECT_EQ(run("chat_history_room", R"({"room":"r","limit":2,"before":3})").body,
            R"([{"id":1,"kind":"room","room":"r","peer":null,"username":"bob","text":"one",)"
            R"("ts":10},{"id":2,"kind":"room","room":"r","peer":null,"username":"eve",)"
            R"("text":"two","ts":20}])");
  struct Case {
    const char* command;
    const char* args;
    std::vector<std::int64_t> ids;
  } const cases[] = {
      // Ties on ts go by id; a line stored later with an older ts comes first.
      {"chat_history_room", R"({"room":"r","limit":5,"before":3})", {9, 1, 2}},
      {"chat_history_room", R"({"room":"r","limit":1,"before":3})", {2}},
      {"chat_history_room", R"({"room":"r","limit":5,"before":2})", {9, 1}},
      {"chat_history_room", R"({"room":"r","limit":5,"before":1})", {9}},
      {"chat_history_room", R"({"room":"r","limit":0,"before":3})", {}},
      // A line of another thread places the page by its time.
      {"chat_history_room", R"({"room":"r","limit":5,"before":4})", {9, 1, 2, 3}},
      // An id no line has: nothing to go back from.
      {"chat_history_room", R"({"room":"r","limit":5,"before":77})", {}},
      {"chat_history_private", R"({"peer":"carol","limit":5,"before":8})", {6, 5}},
      {"chat_history_private", R"({"peer":"carol","limit":5,"before":6})", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> ids;
    for (const auto& line : run(c.command, c.args).json()) ids.push_back(line["id"]);
    EXPECT_EQ(ids, c.ids) << c.args;
  }
}

// Marking or unmarking twice must succeed both times, so a caller can repeat a setting without
// first asking for its present value.
TEST_F(ChatHistory, AutoShareMarksAreKeptPerRoom) {
  const auto marked = [&](const char* room) {
    return run("get_room_auto_share", std::string(R"({"room":")") + room + "\"}").body;
  };
  // A room nobody has marked answers false, not an error.
  EXPECT_EQ(marked("a"), "false");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(run("set_room_auto_share", R"({"room":"a","enabled":true})").body, "null");
  EXPECT_EQ(marked("a"), "true");
  // Room names are compared case-sensitively: marking a leaves A unmarked.
  EXPECT_EQ(marked("A"), "false");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(run("set_room_auto_share", R"({"room":"a","enabled":false})").body, "null");
  EXPECT_EQ(marked("a"), "false");
}

TEST_F(ChatHistory, FailuresAnswerTheStepThatFailed) {
  // A text column holding bytes cannot be read back as a line.
  sql("INSERT INTO chat_messages(kind, room, peer, username, text, ts) VALUES"
      " ('room', 'r', 'p', 'bob', X'00', 1)");
  // The single row has both a room and a peer, so it makes both reads fail. Its kind is room, yet
  // the private read is expected to reach it through its peer.
  EXPECT_EQ(run("chat_history_room", R"({"room":"r","limit":5})").error(),
            "collecting room messages");
  EXPECT_EQ(run("chat_history_private", R"({"peer":"p","limit":5})").error(),
            "collecting private messages");
  // With the tables gone the failure moves from collecting rows to preparing the statement, which
  // is why the same reads now answer different texts. This has to come after the two checks above,
  // which need the table.
  sql("DROP TABLE chat_messages; DROP TABLE room_auto_share;");
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  } const failures[] = {
      {"chat_history_room", R"({"room":"r","limit":5})", "preparing room messages"},
      {"chat_history_private", R"({"peer":"p","limit":5})", "preparing private messages"},
      {"chat_history_private", R"({"peer":"p","limit":5,"before":1})",
       "preparing private messages"},
      {"chat_private_peers", "{}", "preparing private peers"},
      {"get_room_auto_share", R"({"room":"r"})", "querying auto-share"},
      {"set_room_auto_share", R"({"room":"r","enabled":true})", "enabling auto-share"},
      {"set_room_auto_share", R"({"room":"r","enabled":false})", "disabling auto-share"},
  };
  for (const Case& c : failures) EXPECT_EQ(run(c.command, c.args).error(), c.error) << c.command;
}

// Artist and album are fixed so that shared_text can rebuild the whole line from the title alone.
cv::player::QueueItem track(const char* title) {
  cv::player::QueueItem item;
  item.id = 0;  // outside the library: the play count changes no row
  item.path = "/music/x.flac";
  item.title = title;
  item.artist = "Artist";
  item.album = "Album";
  return item;
}

// Spelled out here instead of calling the code under test, so a change of format shows up as a
// failure. For Song it gives "[now playing] Song — Artist (Album)".
std::string shared_text(const char* title) {
  return std::string("[now playing] ") + title + " \u2014 Artist (Album)";
}

// Shares are observed from two sides: posts() gives what the daemon received, lines() what was
// shown. Comparing them with the stored history tells a posted, a shown and a kept line apart.
class NowPlayingShares : public RoomDaemon {
 protected:
  // The clock callback holds this fixture's address, so the clock must not be read once the
  // fixture is gone.
  NowPlayingShares() {
    state_->clock.set([this] { return static_cast<std::int64_t>(clock_ms_.load()); });
  }

  // Hands the event straight to the handler, so a track change happens exactly when the test says,
  // at the time clock_ms_ holds.
  void change_track(const char* title) {
    handle_player_event(app_, *state_, cv::player::TrackChanged{track(title), 0, {}});
  }
  // The lines posted into rooms, as (path, body).
  std::vector<std::pair<std::string, std::string>> posts() {
    std::vector<std::pair<std::string, std::string>> out;
    // The filter on the ending leaves only message posts among the requests made below this path.
    for (const Json& r : requests("POST", "/api/v0/rooms/joined/"))
      if (r["path"].get<std::string>().ends_with("/messages"))
        out.emplace_back(r["path"], r["body"]);
    return out;
  }
  // The list grows through the whole test and is not reset between steps, so the expected sizes
  // below are running totals.
  std::vector<Json> lines() {
    std::vector<Json> out;
    for (const std::string& payload : events("chat://message")) out.push_back(Json::parse(payload));
    return out;
  }
  void keep_history(bool keep) { state_->config.lock()->soulseek.keep_chat_history = keep; }

  // Milliseconds, moved by hand; atomic so that another thread can read the clock while the test
  // advances it.
  std::atomic<std::uint64_t> clock_ms_{1'700'000'000'000};
};

TEST_F(NowPlayingShares, OneOffShareNeedsATrackAndADaemon) {
  // Neither a track nor a daemon is there yet, and the missing track is the one reported: it is
  // checked first.
  EXPECT_EQ(run_async("slsk_share_now_playing", R"({"room":"r"})").error(), "nothing is playing");
  *state_->now_playing.lock() = track("Song");
  EXPECT_EQ(run_async("slsk_share_now_playing", R"({"room":"r"})").error(),
            "Soulseek is not running — connect in Settings first");
  EXPECT_TRUE(events("chat://message").empty());
}

TEST_F(NowPlayingShares, OneOffSharePostsStoresAndShowsTheLine) {
  start_daemon();
  join("Room 1");
  *state_->now_playing.lock() = track("Song");
  ASSERT_EQ(run_async("slsk_share_now_playing", R"({"room":"Room 1"})").body, "null");
  using Post = std::pair<std::string, std::string>;
  // The space in the room name is percent-encoded in the path, and the body is the text as a JSON
  // string, quotes included.
  EXPECT_EQ(posts(), (std::vector<Post>{{"/api/v0/rooms/joined/Room%201/messages",
                                         Json(shared_text("Song")).dump()}}));
  auto history = run("chat_history_room", R"({"room":"Room 1","limit":10})").json();
  ASSERT_EQ(history.size(), 1u);
  auto shown = lines();
  ASSERT_EQ(shown.size(), 1u);
  // The shown line and the stored row must agree in every field, id included, so a line looks the
  // same live and when read back.
  EXPECT_EQ(shown[0], history[0]);
  EXPECT_GT(shown[0]["id"].get<std::int64_t>(), 0);
  EXPECT_EQ(shown[0]["username"], "alice");
  EXPECT_EQ(shown[0]["text"], shared_text("Song"));
  EXPECT_EQ(shown[0]["peer"], nullptr);

  // Without chat history the line is shown with id 0 and not stored.
  keep_history(false);
  ASSERT_EQ(run_async("slsk_share_now_playing", R"({"room":"Room 1"})").body, "null");
  EXPECT_EQ(lines().back()["id"], 0);
  EXPECT_EQ(run("chat_history_room", R"({"room":"Room 1","limit":10})").json().size(), 1u);

  // A refused post answers the daemon's text; nothing is stored or shown.
  keep_history(true);
  control("/control/override", R"({"method":"POST","path":".*/messages","status":404})");
  EXPECT_EQ(run_async("slsk_share_now_playing", R"({"room":"Room 1"})").error(),
            "slskd api error: 404 Not Found: ");
  // Two lines are the stored one and the one with id 0; the refused share added neither a line nor
  // a row.
  EXPECT_EQ(lines().size(), 2u);
  EXPECT_EQ(run("chat_history_room", R"({"room":"Room 1","limit":10})").json().size(), 1u);
}

TEST_F(NowPlayingShares, TrackChangesPostToMarkedRoomsAtMostEveryTenSeconds) {
  start_daemon();
  join("a");
  join("b");
  // Inserted as b then a, so the order of posts checked below cannot come from the order of
  // insertion.
  sql("INSERT INTO room_auto_share(room) VALUES ('b'), ('a')");
  const auto posted_rooms = [&] {
    std::vector<std::string> out;
    for (const auto& [path, body] : posts()) out.push_back(path);
    return out;
  };
  const std::string a = "/api/v0/rooms/joined/a/messages";
  const std::string b = "/api/v0/rooms/joined/b/messages";

  change_track("One");
  // The posts finish some time after change_track returns, so the test waits for the shown lines
  // before it looks at the requests.
  ASSERT_TRUE(eventually([&] { return lines().size() == 2; }));
  EXPECT_EQ(posted_rooms(), (std::vector<std::string>{a, b}));  // in byte order of the names

  // 3 s later: neither room is due, and the change is never posted.
  clock_ms_ += 3'000;
  change_track("Two");
  // Exactly 10.0 s after the first: both are due again.
  clock_ms_ += 7'000;
  // The skipped change must not count as a share. Had it reset the rooms' times, only 7 s would
  // have passed here and this track would be held back too.
  change_track("Three");
  ASSERT_TRUE(eventually([&] { return lines().size() == 4; }));
  EXPECT_EQ(posted_rooms(), (std::vector<std::string>{a, b, a, b}));
  for (const auto& [path, body] : posts()) EXPECT_NE(body, Json(shared_text("Two")).dump());

  // Every shared line is stored and shown with its row.
  auto shown = lines();
  // Lines are shown in posting order, a before b, so index 3 is room b's line for the second
  // share, the one compared with b's history below.
  EXPECT_EQ(shown[3]["text"], shared_text("Three"));
  auto history = run("chat_history_room", R"({"room":"b","limit":10})").json();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1], shown[3]);

  // Without chat history an automatic share is shown with id 0 and not stored.
  keep_history(false);
  clock_ms_ += 10'000;
  change_track("Four");
  ASSERT_TRUE(eventually([&] { return lines().size() == 6; }));
  EXPECT_EQ(lines()[5]["id"], 0);
  EXPECT_EQ(lines()[5]["text"], shared_text("Four"));
  // Still the rows for One and Three: Two was not posted and Four was not kept.
  EXPECT_EQ(run("chat_history_room", R"({"room":"b","limit":10})").json().size(), 2u);
}

TEST_F(NowPlayingShares, WithoutADaemonTheShareTimesAreStillSet) {
  sql("INSERT INTO room_auto_share(room) VALUES ('a')");
  change_track("One");
  // Read without waiting, so the time must already be set when change_track returns, although
  // nothing could be posted.
  EXPECT_EQ((*state_->room_share_times.lock())["a"], clock_ms_.load());
  clock_ms_ += 10'000;
  change_track("Two");
  EXPECT_EQ((*state_->room_share_times.lock())["a"], clock_ms_.load());
  EXPECT_TRUE(events("chat://message").empty());
}

}  // namespace
}  // namespace corvane
