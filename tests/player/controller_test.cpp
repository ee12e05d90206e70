// The controller on the capture backend: starts, flags, messages, gain and equaliser, and the
// JSON forms of its records.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cv/player/controller.hpp"
#include "cv/player/player_state.hpp"
#include "fakes/capture_output.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "wire/player_json.hpp"

namespace cv::player {
namespace {

using namespace corvane::wire;

// Reads without waiting until try_recv reports something other than a value, so an empty and a
// closed channel both end the loop. Tests also call it just to discard what earlier steps
// announced, so that the next check sees nothing but events sent after it.
std::vector<PlayerEvent> drain(PlayerEventReceiver& rx) {
  std::vector<PlayerEvent> out;
  PlayerEvent e;
  while (rx.try_recv(e) == TryRecv::Value) out.push_back(e);
  return out;
}

// Renders events as their full JSON text, so a comparison covers the payload and the order of the
// events as well as their kind.
std::vector<std::string> kinds(const std::vector<PlayerEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(player_event_json(e));
  return out;
}

// Runs a Controller over a real Engine whose output goes to a capture backend. The test keeps its
// own pointer to that backend, so faults set in mid-test reach the engine already using it. The
// controller is declared last and is therefore destroyed first, while the event receiver, backend
// and temporary directory still exist.
class ControllerTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from here at once and the test body is not run, so the empty controller is
  // never dereferenced. The controller sits in an optional because it needs the sending end of a
  // channel that is made here.
  void SetUp() override {
    if (!test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
    auto [tx, rx] = make_player_event_channel();
    events = std::move(rx);
    controller.emplace(std::move(tx), std::make_unique<Engine>(backend));
  }
  // Ids count up from 1 within one test: the first entry made gets 1, the second 2. The audio file
  // is really written, so the engine can open it.
  QueueItem entry(const std::string& stem, double seconds = 1.0) {
    QueueItem i;
    i.id = ++next_id;
    i.path = test::make_audio_file(dir.path(), stem, {.seconds = seconds}).string();
    i.title = stem;
    i.duration = 99.0;  // the library's idea; the file's own length wins
    return i;
  }
  Controller& c() { return *controller; }

  std::int64_t next_id = 0;
  test::TempDir dir;
  std::shared_ptr<CaptureBackend> backend = std::make_shared<CaptureBackend>();
  PlayerEventReceiver events;
  std::optional<Controller> controller;
};

TEST_F(ControllerTest, ANewControllerIsStoppedAndEmpty) {
  EXPECT_EQ(c().state(), PlayState::Stopped);
  EXPECT_FALSE(c().queue().current);
  EXPECT_EQ(c().position_ticks, 2u);
  EXPECT_EQ(c().duration(), 0.0);
  EXPECT_FALSE(c().eq_bands());
  // The whole string is compared, so the order of the keys and null for an unset index are fixed
  // too.
  EXPECT_EQ(
      player_state_json(snapshot_player_state(c())),
      R"({"state":"stopped","index":null,"position_secs":0.0,"duration_secs":0.0,"shuffle":false,"repeat":"off","queue":[],"next_index":null})");
}

// Covers an empty queue and an index beyond a queue of one. A bad index is refused before the
// current entry moves: it stays at 0, where set_queue put it. The final check also shows that
// set_queue itself sends nothing.
TEST_F(ControllerTest, PlayIndexPastTheEndFailsAndAnnouncesNothing) {
  auto r = c().play_index(0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "no track at index 0");
  c().set_queue({entry("a")});
  r = c().play_index(4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "no track at index 4");
  EXPECT_EQ(c().queue().current, 0u);
  EXPECT_TRUE(drain(events).empty());
}

TEST_F(ControllerTest, PlayIndexStartsAndAnnouncesTrackThenState) {
  c().set_queue({entry("a"), entry("b")});
  ASSERT_TRUE(c().play_index(1));
  EXPECT_EQ(c().state(), PlayState::Playing);
  EXPECT_EQ(c().queue().current, 1u);
  EXPECT_NEAR(c().duration(), 1.0, 0.05);  // the file's length, not the entry's 99 s
  auto got = kinds(drain(events));
  ASSERT_EQ(got.size(), 2u);
  // rfind with position 0 can match only at the start, which makes this a prefix test. The rest of
  // the object holds the temporary path, which differs between runs. Id 2 belongs to the second
  // entry made, the one at index 1.
  EXPECT_EQ(got[0].rfind(R"({"kind":"track_changed","index":1,"track":{"id":2,)", 0), 0u) << got[0];
  EXPECT_EQ(got[1], R"({"kind":"state_changed","state":"playing"})");
}

TEST_F(ControllerTest, FailedStartsKeepTheFlagsAndAnnounceNothing) {
  c().set_queue({entry("a"), entry("b")});
  ASSERT_TRUE(c().play_index(0));
  drain(events);
  // A file that is gone: the entry becomes current, the engine is stopped, the flags stay.
  c().queue().items[1].path = (dir / "gone.flac").string();
  auto r = c().play_index(1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "failed to open '" + (dir / "gone.flac").string() + "'");
  EXPECT_EQ(c().queue().current, 1u);
  // The controller's state is its own flag, not a view of the engine: here it still says playing
  // while the engine is idle.
  EXPECT_EQ(c().state(), PlayState::Playing);
  EXPECT_EQ(c().engine().state(), EngineState::Idle);
  EXPECT_TRUE(drain(events).empty());

  c().stop();
  // Discards the stop announcement, so the last check of this test speaks for the failed start
  // alone.
  drain(events);
  // The file of entry 0 still exists, so this start gets past opening and fails at the output
  // stream instead.
  backend->set_faults({.play = "device busy"});
  r = c().play_index(0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "failed to start output stream: device busy");
  EXPECT_EQ(c().state(), PlayState::Stopped);
  EXPECT_TRUE(drain(events).empty());
}

// The pre-amp of 20 is clamped to 12 and the track gain is preferred to the album gain, so the
// engine gets -7.5 + 12 = 4.5 dB, a factor of 10^(4.5/20), about 1.68. The two bands given are
// padded with zeros to five.
TEST_F(ControllerTest, GainAndEqualiserAreHandedToTheEngineAtStart) {
  QueueItem a = entry("a");
  a.rg_track_gain = -7.5;
  a.rg_album_gain = -3.0;
  c().set_queue({a});
  c().set_replaygain_enabled(true);
  c().set_preamp_db(20.0);
  EXPECT_EQ(c().preamp_db(), 12.0);
  c().set_eq(std::vector<float>{3.0f, -2.0f});
  ASSERT_TRUE(c().play_index(0));
  EXPECT_FLOAT_EQ(c().engine().gain(), static_cast<float>(std::pow(10.0, (-7.5 + 12.0) / 20.0)));
  ASSERT_TRUE(c().engine().eq_bands());
  EXPECT_EQ(*c().engine().eq_bands(), (std::vector<float>{3.0f, -2.0f, 0.0f, 0.0f, 0.0f}));
}

// Decibels become an amplitude factor as 10^(dB/20): -7.5 dB gives about 0.42 and 6 dB about 2.0.
// When disabled, the factor is exactly 1 even with a pre-amp set.
TEST(ReplayGain, FactorFromTrackThenAlbumGainPlusPreamp) {
  struct Case {
    const char* what;
    std::optional<double> track, album;
    bool enabled;
    double preamp;
    double expected;
  } cases[] = {
      {"off ignores tags and pre-amp", -7.5, -3.0, false, 6.0, 1.0},
      {"no tags: pre-amp alone", std::nullopt, std::nullopt, true, 6.0, std::pow(10.0, 6.0 / 20.0)},
      {"track gain wins", -7.5, -3.0, true, 0.0, std::pow(10.0, -7.5 / 20.0)},
      {"album gain alone", std::nullopt, -3.0, true, 0.0, std::pow(10.0, -3.0 / 20.0)},
      {"nothing at all", std::nullopt, std::nullopt, true, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    QueueItem i;
    i.rg_track_gain = c.track;
    i.rg_album_gain = c.album;
    EXPECT_FLOAT_EQ(replaygain_factor(i, c.enabled, c.preamp), static_cast<float>(c.expected))
        << c.what;
  }
}

// NaN needs a rule of its own, since its comparisons are all false and a plain clamp would let it
// through; it becomes 0 dB.
TEST(PlaybackSettings, PreampClampAndBandRules) {
  const std::pair<double, double> clamps[] = {
      {20.0, 12.0}, {-15.0, -12.0}, {3.5, 3.5}, {12.0, 12.0}, {std::nan(""), 0.0}};
  for (auto [in, out] : clamps) EXPECT_EQ(clamp_preamp_db(in), out) << in;

  // Short lists are filled with zeros and long ones cut after the fifth band.
  const std::pair<std::vector<float>, std::vector<float>> fives[] = {
      {{}, {0, 0, 0, 0, 0}},
      {{1, 2}, {1, 2, 0, 0, 0}},
      {{1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5}},
  };
  for (const auto& [in, out] : fives) EXPECT_EQ(five_eq_bands(in), out);

  // One band of magnitude 0.01 or more is enough, whatever its sign; 0.0099 counts as flat. The
  // list need not have five entries.
  const std::pair<std::vector<float>, bool> worth[] = {
      {{}, false},
      {{0, 0, 0, 0, 0}, false},
      {{0.0099f, -0.0099f, 0, 0, 0}, false},
      {{0, 0, 0, 0, 0.01f}, true},
      {{0, -0.01f}, true},
  };
  for (const auto& [bands, expected] : worth) EXPECT_EQ(eq_bands_worth_applying(bands), expected);
}

TEST_F(ControllerTest, SetEqKeepsFiveBandsOrNone) {
  c().set_eq(std::vector<float>{1, 2, 3, 4, 5, 6});
  EXPECT_EQ(*c().eq_bands(), (std::vector<float>{1, 2, 3, 4, 5}));
  // The engine has the bands although nothing has been started, so set_eq passes them on at once
  // as well as at the next start.
  EXPECT_EQ(*c().engine().eq_bands(), (std::vector<float>{1, 2, 3, 4, 5}));
  c().set_eq(std::vector<float>(5, 0.0f));  // flat, but a list: not the same as none
  EXPECT_TRUE(c().eq_bands());
  c().set_eq(std::nullopt);
  EXPECT_FALSE(c().eq_bands());
  EXPECT_FALSE(c().engine().eq_bands());
}

// Walks toggle through its cases: an error on an empty queue, a start when stopped, a pause when
// playing and a resume when paused. The drains between steps matter, because the event lists tell
// a resume from a fresh start.
TEST_F(ControllerTest, StopPauseAndToggle) {
  EXPECT_EQ(c().toggle().error().outermost(), "queue is empty");
  c().set_queue({entry("a"), entry("b")});
  // No current entry is impossible after set_queue; toggle plays entry 0.
  ASSERT_TRUE(c().toggle());
  EXPECT_EQ(c().state(), PlayState::Playing);
  drain(events);

  ASSERT_TRUE(c().toggle());  // pause
  EXPECT_EQ(c().state(), PlayState::Paused);
  EXPECT_EQ(c().engine().state(), EngineState::Paused);
  ASSERT_TRUE(c().toggle());  // resume, no new track
  EXPECT_EQ(kinds(drain(events)),
            (std::vector<std::string>{R"({"kind":"state_changed","state":"paused"})",
                                      R"({"kind":"state_changed","state":"playing"})"}));

  c().pause();
  backend->set_faults({.play = "gone"});
  // A resume that fails leaves the state at paused, so a later toggle can try again.
  auto r = c().toggle();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "failed to resume output stream: gone");
  EXPECT_EQ(c().state(), PlayState::Paused);
  // The fault stays in force until replaced; left in place, it would make the last toggle of this
  // test fail too.
  backend->set_faults({});
  drain(events);

  c().stop();
  EXPECT_EQ(c().state(), PlayState::Stopped);
  EXPECT_EQ(c().queue().current, 0u);
  EXPECT_EQ(c().queue().items.size(), 2u);
  c().pause();  // not playing: nothing
  // A single event proves that the pause after the stop announced nothing.
  EXPECT_EQ(kinds(drain(events)),
            (std::vector<std::string>{R"({"kind":"state_changed","state":"stopped"})"}));

  // After a stop the current entry starts again from its beginning.
  ASSERT_TRUE(c().toggle());
  EXPECT_EQ(c().state(), PlayState::Playing);
  // Two events mean a track change plus a state change, that is a real start; a resume would send
  // one.
  EXPECT_EQ(kinds(drain(events)).size(), 2u);
}

// The paused flag is set even though the stream refused and the engine plays on. Toggle goes by
// the flag, so it takes the resume path, and the missing track_changed event shows that the track
// was not started again.
TEST_F(ControllerTest, AFailedPauseStillReportsPausedAndToggleResumesWithoutRestart) {
  c().set_queue({entry("a")});
  ASSERT_TRUE(c().play_index(0));
  drain(events);
  backend->set_faults({.pause = "stuck"});
  c().pause();
  EXPECT_EQ(c().state(), PlayState::Paused);
  EXPECT_EQ(c().engine().state(), EngineState::Playing);
  ASSERT_TRUE(c().toggle());
  EXPECT_EQ(c().state(), PlayState::Playing);
  EXPECT_EQ(kinds(drain(events)),
            (std::vector<std::string>{R"({"kind":"state_changed","state":"paused"})",
                                      R"({"kind":"state_changed","state":"playing"})"}));
}

TEST_F(ControllerTest, SetQueueStopsWithoutAnnouncing) {
  c().set_queue({entry("a")});
  ASSERT_TRUE(c().play_index(0));
  drain(events);
  // Gives the field a value first, so that the later check proves set_queue clears it.
  c().queue().last_random = 0;
  c().set_queue({});
  EXPECT_EQ(c().state(), PlayState::Stopped);
  EXPECT_EQ(c().engine().state(), EngineState::Idle);
  EXPECT_FALSE(c().queue().current);
  EXPECT_FALSE(c().queue().last_random);
  EXPECT_TRUE(drain(events).empty());
}

// The order is part of the contract: a listener hears that playback has stopped before it hears
// that the queue has ended.
TEST_F(ControllerTest, EndQueueStopsThenAnnouncesStoppedAndEnded) {
  c().set_queue({entry("a")});
  ASSERT_TRUE(c().play_index(0));
  drain(events);
  c().end_queue();
  EXPECT_EQ(c().engine().state(), EngineState::Idle);
  EXPECT_EQ(c().state(), PlayState::Stopped);
  EXPECT_EQ(kinds(drain(events)),
            (std::vector<std::string>{R"({"kind":"state_changed","state":"stopped"})",
                                      R"({"kind":"queue_ended"})"}));
}

// The receiver is moved into a block so that it is destroyed there, which closes the channel. A
// send then returns false.
TEST(PlayerEventChannel, SendingAfterTheReceiverHasGoneIsDropped) {
  auto [tx, rx] = make_player_event_channel();
  { PlayerEventReceiver gone = std::move(rx); }
  EXPECT_FALSE(tx.send(QueueEnded{}));
}

// An empty artist stays an empty string while an unset one becomes null. NaN and infinity also
// become null, because JSON has no way to write them. Quotes inside a path are escaped, and an
// entry made from a path alone keeps id 0.
TEST(JsonForms, QueueItemsAndEvents) {
  QueueItem from_track;
  from_track.id = 7;
  from_track.path = "/m/a \"b\".flac";
  from_track.title = "A";
  from_track.artist = "";
  from_track.album = "";
  from_track.rg_track_gain = std::numeric_limits<double>::quiet_NaN();
  from_track.duration = 0.999;

  QueueItem by_path;
  by_path.path = "/dl/x.mp3";
  by_path.title = "x";

  struct Case {
    PlayerEvent event;
    const char* json;
  } cases[] = {
      {StateChanged{PlayState::Paused}, R"({"kind":"state_changed","state":"paused"})"},
      {TrackChanged{from_track, 3, 4},
       R"({"kind":"track_changed","index":3,"track":{"id":7,"path":"/m/a \"b\".flac","title":"A","artist":"","album":"","rg_track_gain":null,"rg_album_gain":null,"duration":0.999},"next_index":4})"},
      {TrackChanged{by_path, 0, {}},
       R"({"kind":"track_changed","index":0,"track":{"id":0,"path":"/dl/x.mp3","title":"x","artist":null,"album":null,"rg_track_gain":null,"rg_album_gain":null,"duration":null},"next_index":null})"},
      {Position{12.5, std::numeric_limits<double>::infinity()},
       R"({"kind":"position","secs":12.5,"duration_secs":null})"},
      {QueueEnded{}, R"({"kind":"queue_ended"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(player_event_json(c.event), c.json);
}

}  // namespace
}  // namespace cv::player
