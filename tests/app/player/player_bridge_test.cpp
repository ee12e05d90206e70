// The player-event bridge and the event handling: auto-advance, position reports, the drain
// into "player://event", play counts, the now-playing record, auto-share times, Last.fm
// bookkeeping and the scrobble rule.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <optional>
#include <set>
#include <thread>

#include "chat/room_now_playing.hpp"
#include "cv/player/engine/null_output.hpp"
#include "host/events.hpp"
#include "online/lastfm_plays.hpp"
#include "online/lastfm_session.hpp"
#include "player/player_event_bridge.hpp"
#include "player/player_event_handling.hpp"
#include "player_app.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::PlayerApp;

// The "kind" of every player event, position reports left out.
std::vector<std::string> kinds_without_position(const test::EventLog& log) {
  std::vector<std::string> out;
  for (const auto& p : log.payloads(event::kPlayerEvent)) {
    std::string kind = p["kind"];
    // The number of position reports depends on how many ticks ran, so they are dropped to leave a
    // list that can be compared exactly.
    if (kind == "position") continue;
    // The detail goes after a colon, so that one flat list shows both order and content: a change
    // to playing reads state_changed:playing, the start of entry 1 reads track_changed:1.
    if (kind == "state_changed") kind += ":" + p["state"].get<std::string>();
    if (kind == "track_changed" || kind == "open_failed")
      kind += ":" + std::to_string(p["index"].get<int>());
    out.push_back(kind);
  }
  return out;
}

// The comparison counts as 0 or 1. Tests compare the total before and after a tick to see whether
// that tick reported.
std::size_t position_count(const test::EventLog& log) {
  std::size_t n = 0;
  for (const auto& p : log.payloads(event::kPlayerEvent)) n += p["kind"] == "position";
  return n;
}

// Leaves started_at unset, which stands for a session that began while no play was being timed. A
// test that needs a timed play sets it itself.
lastfm::LastfmSession signed_in() {
  lastfm::LastfmSession s;
  s.api_key = "k";
  s.api_secret = "s";
  s.username = "u";
  s.session_key = "sk";
  return s;
}

// Each test builds its own PlayerApp, so queues, logs and sessions never carry over. The tones are
// made with ffmpeg, and a skip in SetUp keeps the test body from running without it.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
  }
  // With tick, this replaces the bridge thread: a test first brings the playing entry to its end,
  // then gives the tick that notices it.
  static void play_out(PlayerApp& app) { app.play_out(); }
  static void tick(PlayerApp& app) { app.tick(); }
};

TEST_F(BridgeTest, TwoTracksPlayToTheEndOnThePacedOutput) {
  PlayerApp app(std::make_shared<cv::player::PacedNullBackend>());
  auto a = app.add_track("a", 0.4), b = app.add_track("b", 0.4);
  // The event receiver moves into the thread, so from here on the test follows events through
  // app.shell and leaves app.events alone. The lambda refers to app, which is declared first and
  // therefore outlives the thread. If an assertion returns early, the jthread destructor still
  // asks for the stop and joins.
  std::jthread bridge(
      [&](std::stop_token stop) { player_event_bridge(std::move(app.events), app.app, stop); });
  ASSERT_TRUE(app.call("set_queue_and_play",
                       "{\"trackIds\":[" + std::to_string(a) + "," + std::to_string(b) + "]}")
                  .ok);

  // Not a timing check: a generous bound so a broken bridge fails instead of hanging.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  // The empty check comes first because back() on an empty list is undefined. The loop waits for
  // queue_ended since it is the last event of the run, sent after the stopped state.
  while (app.shell->raw(event::kPlayerEvent).empty() ||
         app.shell->payloads(event::kPlayerEvent).back()["kind"] != "queue_ended") {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the queue never ended";
    std::this_thread::sleep_for(50ms);
  }
  // The thread is joined before the checks, so nothing adds events or changes the records while
  // they are read.
  bridge.request_stop();
  bridge.join();

  EXPECT_EQ(
      kinds_without_position(*app.shell),
      (std::vector<std::string>{"track_changed:0", "state_changed:playing", "track_changed:1",
                                "state_changed:playing", "state_changed:stopped", "queue_ended"}));
  // How many reports fit into the run depends on timing, so only a lower bound is checked.
  EXPECT_GE(position_count(*app.shell), 1u);
  auto changed = app.shell->payloads(event::kPlayerEvent);
  // This is the unfiltered list: the track change has to be the very first event, ahead of any
  // position report.
  EXPECT_EQ(changed[0]["track"]["id"], a);
  for (auto id : {a, b}) {
    auto t = app.track(id);
    EXPECT_EQ(t.play_count, 1u) << id;
    EXPECT_TRUE(t.last_played) << id;
  }
  auto player = app.state->player.lock();
  // The end of the queue clears the current entry, but the now-playing record stays on the last
  // track started, here b.
  EXPECT_FALSE(player->queue().current);
  EXPECT_EQ(player->state(), cv::player::PlayState::Stopped);
  EXPECT_EQ((*app.state->now_playing.lock())->id, b);
}

TEST_F(BridgeTest, PositionReportsEverySecondTickWhilePlayingOrPaused) {
  PlayerApp app;
  auto a = app.add_track("a", 2.0);
  ASSERT_TRUE(app.call("set_queue_and_play", "{\"trackIds\":[" + std::to_string(a) + "]}").ok);
  // Counts around each single tick, so that every report is tied to the tick that made it and a
  // wrong rhythm shows, not just a wrong total.
  auto positions_after = [&](int ticks) {
    std::vector<bool> reported;
    for (int i = 0; i < ticks; ++i) {
      const std::size_t n = position_count(*app.shell);
      tick(app);
      reported.push_back(position_count(*app.shell) > n);
    }
    return reported;
  };
  // The counter starts at 2: the first counted tick reports at once.
  EXPECT_EQ(positions_after(5), (std::vector<bool>{true, false, true, false, true}));
  // The rhythm carries on through the pause: the fifth tick above reported, so the first paused
  // tick is silent and the second reports.
  ASSERT_TRUE(app.call("player_toggle").ok);  // paused
  EXPECT_EQ(positions_after(2), (std::vector<bool>{false, true}));
  ASSERT_TRUE(app.call("player_stop").ok);
  EXPECT_EQ(positions_after(4), (std::vector<bool>{false, false, false, false}));
}

// Entries 1 and 2 of three have lost their files (and entry 0 too, after it started, where
// the case says so): the step at the end of entry 0 goes past each that cannot be opened,
// saying which, and stops only where nothing is left to play.
TEST_F(BridgeTest, AutoAdvanceSkipsEntriesThatCannotBeOpenedAndSaysWhich) {
  struct Case {
    const char* what;
    bool third_missing;
    bool first_removed;
    const char* repeat;
    bool shuffle;
    std::vector<std::string> kinds;  // after entry 0's start
    // Empty when the queue ran off its end. Otherwise it is the entry the queue stands on, which
    // may be one that failed to open.
    std::optional<std::size_t> current;
    cv::player::PlayState state;
  };
  using cv::player::PlayState;
  // The two ways of finding nothing differ. With repeat off, entries 1 and 2 fail, the step runs
  // off the end, current is cleared and queue_ended is sent. With repeat all and every file gone,
  // the step tries 1, 2 and 0, then stops with current on 1, the first that failed, and sends no
  // queue_ended.
  const Case cases[] = {
      {"the entry after the missing one plays",
       false,
       false,
       "off",
       false,
       {"open_failed:1", "track_changed:2", "state_changed:playing"},
       2,
       PlayState::Playing},
      {"missing to the end: the queue ends",
       true,
       false,
       "off",
       false,
       {"open_failed:1", "open_failed:2", "state_changed:stopped", "queue_ended"},
       std::nullopt,
       PlayState::Stopped},
      {"repeat all comes round to the first",
       true,
       false,
       "all",
       false,
       {"open_failed:1", "open_failed:2", "track_changed:0", "state_changed:playing"},
       0,
       PlayState::Playing},
      {"repeat all, nothing left: stops on the first that failed",
       true,
       true,
       "all",
       false,
       {"open_failed:1", "open_failed:2", "open_failed:0", "state_changed:stopped"},
       1,
       PlayState::Stopped},
      {"repeat one, its file gone: stops on it",
       false,
       true,
       "one",
       false,
       {"open_failed:0", "state_changed:stopped"},
       0,
       PlayState::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerApp app;
    const std::int64_t ids[] = {app.add_track("a", 0.3), app.add_track("b", 0.3),
                                app.add_track("c", 0.3)};
    // Only the file goes. The library row stays, so the id still enters the queue and the failure
    // comes when the entry is opened, not when it is queued.
    std::filesystem::remove(app.track(ids[1]).path);
    if (c.third_missing) std::filesystem::remove(app.track(ids[2]).path);
    ASSERT_TRUE(app.call("set_queue_and_play",
                         fmt::format("{{\"trackIds\":[{},{},{}]}}", ids[0], ids[1], ids[2]))
                    .ok);
    ASSERT_TRUE(app.call("player_set_repeat", fmt::format("{{\"mode\":\"{}\"}}", c.repeat)).ok);
    tick(app);
    // The playing file is open: removing it only tells at the next start.
    if (c.first_removed) std::filesystem::remove(app.track(ids[0]).path);
    // One tick has to carry the whole step, every failed open included, since no further tick
    // follows before the checks.
    play_out(app);
    tick(app);
    // Each case begins with entry 0 starting normally, so the table lists only what comes after
    // it.
    std::vector<std::string> expected{"track_changed:0", "state_changed:playing"};
    expected.insert(expected.end(), c.kinds.begin(), c.kinds.end());
    EXPECT_EQ(kinds_without_position(*app.shell), expected);
    for (const auto& p : app.shell->payloads(event::kPlayerEvent)) {
      if (p["kind"] != "open_failed") continue;
      // The queue holds the tracks in the order of ids, so the event's index also finds the track
      // whose path and error text it must carry.
      const std::string path = app.track(ids[p["index"].get<std::size_t>()]).path;
      EXPECT_EQ(p["path"], path);
      EXPECT_EQ(p["error"], fmt::format("failed to open '{}': No such file or directory", path));
    }
    auto player = app.state->player.lock();
    EXPECT_EQ(player->queue().current, c.current);
    EXPECT_EQ(player->state(), c.state);
  }
}

// With shuffle on and no file left to open, the steps still end: each entry fails once.
TEST_F(BridgeTest, ShuffleWithNothingPlayableStopsAfterTryingEachEntryOnce) {
  PlayerApp app;
  const std::int64_t ids[] = {app.add_track("a", 0.3), app.add_track("b", 0.3),
                              app.add_track("c", 0.3)};
  ASSERT_TRUE(app.call("set_queue_and_play",
                       fmt::format("{{\"trackIds\":[{},{},{}]}}", ids[0], ids[1], ids[2]))
                  .ok);
  // Shuffle picks the order of the tries, so the test cannot name a sequence, only which entries
  // failed.
  ASSERT_TRUE(app.call("player_set_shuffle", R"({"enabled":true})").ok);
  for (std::int64_t id : ids) std::filesystem::remove(app.track(id).path);
  play_out(app);
  tick(app);
  // A multiset ignores the order but keeps repeats: trying entry 1 twice would give 0, 1, 1, 2 and
  // fail. Entry 0, which has just played, is tried again too.
  std::multiset<std::size_t> failed;
  for (const auto& p : app.shell->payloads(event::kPlayerEvent))
    if (p["kind"] == "open_failed") failed.insert(p["index"].get<std::size_t>());
  EXPECT_EQ(failed, (std::multiset<std::size_t>{0, 1, 2}));
  EXPECT_EQ(app.state->player.lock()->state(), cv::player::PlayState::Stopped);
}

TEST_F(BridgeTest, RepeatOneStartsTheEntryAgainAndCountsEachStart) {
  PlayerApp app;
  *app.state->lastfm_session.lock() = signed_in();
  auto a = app.add_track("a", 0.3);
  ASSERT_TRUE(app.call("set_queue_and_play", "{\"trackIds\":[" + std::to_string(a) + "]}").ok);
  ASSERT_TRUE(app.call("player_set_repeat", R"({"mode":"one"})").ok);
  tick(app);
  // Set by hand after the first start was handled, so the false checked at the end can only come
  // from the second start.
  app.state->lastfm_session.lock()->value().scrobbled = true;
  play_out(app);
  tick(app);
  // A repeat is a full new start with its own track_changed, not a silent jump back to the
  // beginning.
  EXPECT_EQ(kinds_without_position(*app.shell),
            (std::vector<std::string>{"track_changed:0", "state_changed:playing", "track_changed:0",
                                      "state_changed:playing"}));
  // Plays are counted when a track starts: two starts give 2, although only the first was played
  // to its end.
  EXPECT_EQ(app.track(a).play_count, 2u);
  // Each start restarts the scrobble bookkeeping.
  auto session = *app.state->lastfm_session.lock();
  EXPECT_FALSE(session->scrobbled);
  EXPECT_EQ(session->current_track_id, a);
  EXPECT_TRUE(session->started_at);
}

TEST_F(BridgeTest, ManyMessagesAreHandledInArrivalOrderAtOneTick) {
  PlayerApp app;
  {
    // The inner block releases the player before the tick, which needs it too.
    auto player = app.state->player.lock();
    // The messages are put straight into the channel while the player itself is stopped, so the
    // tick adds no position report of its own between them.
    player->send(cv::player::StateChanged{cv::player::PlayState::Paused});
    player->send(cv::player::Position{1.5, 3.0});
    player->send(cv::player::QueueEnded{});
    player->send(cv::player::StateChanged{cv::player::PlayState::Stopped});
  }
  tick(app);
  // Comparing the raw text also fixes the order of the keys and the number format, such as 3.0
  // rather than 3.
  EXPECT_EQ(app.shell->raw(event::kPlayerEvent),
            (std::vector<std::string>{R"({"kind":"state_changed","state":"paused"})",
                                      R"({"kind":"position","secs":1.5,"duration_secs":3.0})",
                                      R"({"kind":"queue_ended"})",
                                      R"({"kind":"state_changed","state":"stopped"})"}));
}

TEST_F(BridgeTest, ScrobbleRuleNeedsAStartTimeAndTheThreshold) {
  // Half of the 40 s track is 20 s, which is below the 30 s minimum, so the threshold here is 30:
  // a position of 5 falls short and 32 is past it.
  struct Case {
    const char* what;
    bool started;      // the play began while signed in
    double seek_to;    // seconds into a 40 s track
    bool with_record;  // a now-playing record exists
    bool scrobbled;
  } cases[] = {
      {"before the threshold", true, 5.0, true, false},
      {"past the threshold", true, 32.0, true, true},
      {"signed in during the track", false, 32.0, true, false},
      {"no now-playing record: the flag is still set", true, 32.0, false, true},
  };
  PlayerApp app;
  auto a = app.add_track("long", 40.0);
  for (const auto& c : cases) {
    ASSERT_TRUE(app.call("set_queue_and_play", "{\"trackIds\":[" + std::to_string(a) + "]}").ok)
        << c.what;
    // A fresh session for each case clears the scrobbled flag of the case before. It is stored
    // after the play command, and the record is removed after it too, because that command sets
    // the record.
    auto session = signed_in();
    if (c.started) session.started_at = 1000;
    *app.state->lastfm_session.lock() = session;
    if (!c.with_record) app.state->now_playing.lock()->reset();
    ASSERT_TRUE(app.call("player_seek", "{\"secs\":" + std::to_string(c.seek_to) + "}").ok)
        << c.what;
    {
      // A tick without the drain, so the track change does not restart the bookkeeping.
      cv::player::PlayerEventReceiver none;
      player_bridge_tick(none, app.app);
    }
    // The last case shows that the flag follows the position and the start time alone; a missing
    // record does not hold it back.
    EXPECT_EQ(app.state->lastfm_session.lock()->value().scrobbled, c.scrobbled) << c.what;
    cv::player::PlayerEvent e;
    while (app.events.try_recv(e) == cv::player::TryRecv::Value) {
    }
  }
}

// Half of 180 is 90 and is used as it is. Half of 50 is 25 and is raised to 30, half of 600 is 300
// and is lowered to 240. A 20 s track gets 30, which its position cannot reach.
TEST(ScrobbleThreshold, HalfTheTrackBetween30And240Seconds) {
  const std::pair<double, double> cases[] = {
      {180.0, 90.0}, {50.0, 30.0}, {20.0, 30.0}, {600.0, 240.0}, {0.0, 30.0}};
  for (auto [duration, threshold] : cases)
    EXPECT_EQ(lastfm::scrobble_threshold_secs(duration), threshold) << duration;
}

// Without a title the artist and album are ignored, and without an artist the album is dropped as
// well. Empty text counts as present, so the dash and the brackets still appear around nothing.
TEST(NowPlayingText, TitleDecidesThenArtistThenAlbum) {
  struct Case {
    std::optional<std::string> title, artist, album;
    const char* text;
  } cases[] = {
      {std::nullopt, "Ar", "Al", "[now playing] unknown track"},
      {"T", std::nullopt, "Al", "[now playing] T"},
      {"T", "Ar", std::nullopt, "[now playing] T \u2014 Ar"},
      {"T", "Ar", "Al", "[now playing] T \u2014 Ar (Al)"},
      {"T", "", "", "[now playing] T \u2014  ()"},
  };
  for (const auto& c : cases) {
    cv::player::QueueItem i;
    i.title = c.title;
    i.artist = c.artist;
    i.album = c.album;
    EXPECT_EQ(slsk::now_playing_text(i), c.text);
  }
}

// The fraction is cut, not rounded: 215.7 gives 215. Missing, negative and NaN lengths give 0. Too
// large a value stops at the maximum, where a plain cast would be undefined.
TEST(LastfmDuration, WholeSecondsOrZero) {
  const std::pair<std::optional<double>, std::uint64_t> cases[] = {
      {215.7, 215},
      {std::nullopt, 0},
      {-3.0, 0},
      {std::nan(""), 0},
      {1e30, std::numeric_limits<std::uint64_t>::max()}};
  for (auto [d, secs] : cases) EXPECT_EQ(lastfm::lastfm_duration_secs(d), secs);
}

TEST_F(BridgeTest, TrackChangesSetShareTimesAtMostEveryTenSeconds) {
  PlayerApp app;
  app.sql("INSERT INTO room_auto_share(room) VALUES ('b'), ('a'), ('future');");
  // Half the maximum is far beyond any real clock, yet adding the interval to it cannot wrap
  // round.
  const std::uint64_t far_ahead = std::numeric_limits<std::uint64_t>::max() / 2;
  (*app.state->room_share_times.lock())["future"] = far_ahead;
  cv::player::QueueItem item;
  item.id = 0;  // a file from outside the library: the play count changes no row, no failure
  item.path = "/dl/x.flac";
  item.title = "x";
  handle_player_event(app.app, *app.state, cv::player::TrackChanged{item, 0, {}});
  // Copies the map, so the lock is let go at the end of the statement and the next change can be
  // handled.
  std::map<std::string, std::uint64_t> first = *app.state->room_share_times.lock();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_GT(first["a"], 0u);
  // Both rooms belong to one round and must carry one time, which a separate clock reading for
  // each room would not guarantee.
  EXPECT_EQ(first["a"], first["b"]);
  EXPECT_EQ(first["future"], far_ahead);  // left out until the clock passes it
  // A second change at once: every room is left out, its time kept.
  handle_player_event(app.app, *app.state, cv::player::TrackChanged{item, 1, {}});
  EXPECT_EQ(*app.state->room_share_times.lock(), first);
  // Older than 10 s: posted (the time is set) again.
  (*app.state->room_share_times.lock())["a"] = first["a"] - slsk::kRoomShareIntervalMs;
  handle_player_event(app.app, *app.state, cv::player::TrackChanged{item, 2, {}});
  // Equal is allowed, since the changes can fall within the same millisecond. Had the room been
  // left out, its time would still be the whole interval lower.
  EXPECT_GE((*app.state->room_share_times.lock())["a"], first["a"]);
  EXPECT_EQ((*app.state->now_playing.lock())->path, "/dl/x.flac");
  // Each of the three changes reached the window, including the second, which set no share time.
  EXPECT_EQ(app.shell->raw(event::kPlayerEvent).size(), 3u);
}

}  // namespace
}  // namespace corvane
