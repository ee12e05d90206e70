// Last.fm against a fake service on 127.0.0.1: the now-playing and scrobble posts with their
// log lines, and the player bridge that sends them.

#include <gtest/gtest.h>

#include "lastfm_fixture.hpp"

namespace corvane {
namespace {

using namespace lastfm_fixture;

// One request is sent three times against three different answers: an accepted one, a refusal and
// a page that is not JSON. The server's log is read straight after each call returns, without a
// wait, so the function has to finish its post before it returns.
TEST_F(LastfmTest, NowPlayingPostsTheSignedFormAndDropsFailures) {
  serve(200, R"({"nowplaying":{}})");
  lastfm::NowPlayingRequest request;
  request.artist = "Low Tide";
  request.title = "Night Songs";
  request.album = "";
  request.duration_secs = 215;
  request.api_key = "KEY";
  request.session_key = "SK";
  request.api_secret = "SECRET";
  // Created before the first send, so the check for no log lines at the end covers the successful
  // post as well as both failures.
  LogCapture logs;
  lastfm::lastfm_update_now_playing(app_.app, request);
  auto log = server_.requests();
  ASSERT_EQ(log.size(), 1u);
  auto fields = form_fields(log[0].body);
  // The full list of names is compared, which shows that album is sent although its value is
  // empty, and that no further field slips in.
  EXPECT_EQ(names_of(fields),
            (std::vector<std::string>{"album", "api_key", "api_sig", "artist", "duration", "format",
                                      "method", "sk", "track"}));
  auto params = as_params(fields);
  EXPECT_EQ(params["method"], "track.updateNowPlaying");
  EXPECT_EQ(params["artist"], "Low Tide");
  EXPECT_EQ(params["track"], "Night Songs");
  EXPECT_EQ(params["album"], "");
  EXPECT_EQ(params["duration"], "215");
  EXPECT_EQ(params["sk"], "SK");
  EXPECT_EQ(params["api_key"], "KEY");
  EXPECT_EQ(params["format"], "json");
  EXPECT_EQ(params["api_sig"], expected_sig(params, "SECRET"));
  // The signed text written out by hand: names in byte order, each followed directly by its value,
  // then the secret. The empty album leaves just its name before api_key, and format and api_sig
  // are not part of it.
  EXPECT_EQ(params["api_sig"],
            lastfm::md5_hex("albumapi_keyKEYartistLow Tideduration215methodtrack.updateNowPlaying"
                            "skSKtrackNight SongsSECRET"));

  // Any failure is dropped without a trace.
  serve(403, R"({"error":9,"message":"Invalid session key"})");
  lastfm::lastfm_update_now_playing(app_.app, request);
  serve(200, "<html>");
  lastfm::lastfm_update_now_playing(app_.app, request);
  // One accepted send and two failed ones make three requests, so a failure is not retried either.
  EXPECT_EQ(server_.request_count(), 3u);
  EXPECT_TRUE(logs.lastfm_lines().empty());
}

TEST_F(LastfmTest, TrackChangeStartsTheWindowAndSendsNowPlaying) {
  serve(200, "{}");
  // Not signed in: no request, no bookkeeping.
  cv::player::QueueItem item;
  item.id = 7;
  // The fraction is cut off, not rounded: 215.9 has to arrive as "215".
  item.duration = 215.9;
  handle_player_event(app_.app, *app_.state, cv::player::TrackChanged{item, 0, {}});
  // The post may still be under way when the handler returns, so a count of zero means something
  // only after this wait.
  settle();
  EXPECT_EQ(server_.request_count(), 0u);

  // The session is placed in the state directly, without a sign-in, so the requests counted below
  // come from track changes alone.
  lastfm::LastfmSession running;
  running.api_key = "KEY";
  running.api_secret = "SECRET";
  running.username = "bob";
  running.session_key = "SK";
  *app_.state->lastfm_session.lock() = running;
  // Whole Unix seconds, taken before the event. started_at may equal this value when both fall in
  // the same second, hence the check for at least as late.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // No title, artist or album: the request is sent with empty texts.
  handle_player_event(app_.app, *app_.state, cv::player::TrackChanged{item, 0, {}});
  // Two track changes were handled by now, but the one without a session sent nothing, so the
  // first request is this one.
  auto log = wait_for_requests(1);
  ASSERT_EQ(log.size(), 1u);
  auto params = as_params(form_fields(log[0].body));
  EXPECT_EQ(params["duration"], "215");
  EXPECT_EQ(params["artist"], "");
  EXPECT_EQ(params["track"], "");
  EXPECT_EQ(params["album"], "");
  EXPECT_EQ(params["api_sig"], expected_sig(params, "SECRET"));
  auto s = session();
  ASSERT_TRUE(s->started_at);
  EXPECT_GE(*s->started_at, before);
  EXPECT_FALSE(s->scrobbled);

  // An unknown length is sent as 0; the field is not left out. The wait asks for two because the
  // log still holds the earlier request.
  item.duration.reset();
  handle_player_event(app_.app, *app_.state, cv::player::TrackChanged{item, 0, {}});
  log = wait_for_requests(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(as_params(form_fields(log[1].body))["duration"], "0");
}

// Five sends, each after the service is given a new answer. Each leaves one log line, so lines[i]
// belongs to the send at the same place in the order.
TEST_F(LastfmTest, ScrobblePostsTheSignedFormAndLogsTheOutcome) {
  lastfm::ScrobbleRequest request;
  request.api_key = "KEY";
  request.api_secret = "SECRET";
  request.session_key = "SK";
  request.started_at = 1700000000;
  request.item.title = "Night & Day";
  request.item.artist = "Ella";
  LogCapture logs;

  serve(200, R"({"scrobbles":{"scrobble":{"ignoredMessage":{"code":"0","#text":""}},)"
             R"("@attr":{"accepted":1,"ignored":0}}})");
  lastfm::lastfm_scrobble(app_.app, request);
  auto log = server_.requests();
  ASSERT_EQ(log.size(), 1u);
  auto fields = form_fields(log[0].body);
  // Unlike the now-playing form this one has a timestamp and no duration. Album was not set on the
  // item and is still sent, as an empty text.
  EXPECT_EQ(names_of(fields),
            (std::vector<std::string>{"album", "api_key", "api_sig", "artist", "format", "method",
                                      "sk", "timestamp", "track"}));
  auto params = as_params(fields);
  EXPECT_EQ(params["method"], "track.scrobble");
  EXPECT_EQ(params["track"], "Night & Day");
  EXPECT_EQ(params["artist"], "Ella");
  EXPECT_EQ(params["album"], "");
  EXPECT_EQ(params["timestamp"], "1700000000");
  EXPECT_EQ(params["api_sig"], expected_sig(params, "SECRET"));
  // Looks at the raw body, because the decoded fields above cannot show how the space and the
  // ampersand were written.
  EXPECT_NE(log[0].body.find("track=Night+%26+Day"), std::string::npos);

  // A text code other than "0" means the service ignored the scrobble. That is an outcome, not a
  // failure, so it is logged at INFO with false.
  serve(200, R"({"scrobbles":{"scrobble":{"ignoredMessage":{"code":"1","#text":"Artist"}}}})");
  lastfm::lastfm_scrobble(app_.app, request);
  serve(200, R"({"ok":true})");
  // From here on the track has no title. The third log line therefore has two spaces in a row,
  // with the empty title between them.
  request.item.title.reset();
  lastfm::lastfm_scrobble(app_.app, request);
  serve(403, R"({"error":9,"message":"Invalid session key"})");
  lastfm::lastfm_scrobble(app_.app, request);
  serve(200, "<html>");
  lastfm::lastfm_scrobble(app_.app, request);

  auto lines = logs.lastfm_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "INFO corvane_lib::lastfm: last.fm scrobble for Night & Day "
            "scrobble_accepted=true");
  EXPECT_EQ(lines[1],
            "INFO corvane_lib::lastfm: last.fm scrobble for Night & Day "
            "scrobble_accepted=false");
  EXPECT_EQ(lines[2], "INFO corvane_lib::lastfm: last.fm scrobble for  scrobble_accepted=true");
  EXPECT_EQ(lines[3],
            "WARN corvane_lib::lastfm: last.fm scrobble failed: last.fm error 9: "
            "Invalid session key — sign in to Last.fm again in Settings");
  // Just the start is compared, since the rest is the parser's own wording.
  EXPECT_TRUE(
      lines[4].starts_with("WARN corvane_lib::lastfm: last.fm scrobble failed: invalid "
                           "last.fm response: error decoding response body: "))
      << lines[4];
  // Nothing is sent again.
  EXPECT_EQ(server_.request_count(), 5u);
}

TEST_F(LastfmTest, TheBridgeScrobblesOncePastTheThresholdWithTheStartTime) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
  // An empty object serves both posts: it carries no error for either, and a scrobble reply
  // without an ignored code counts as accepted.
  serve(200, "{}");
  lastfm::LastfmSession running;
  running.api_key = "KEY";
  running.api_secret = "SECRET";
  running.username = "bob";
  running.session_key = "SK";
  *app_.state->lastfm_session.lock() = running;
  auto id = app_.add_track("Forty", 40.0, "Album", "Artist");
  ASSERT_TRUE(app_.call("set_queue_and_play", "{\"trackIds\":[" + std::to_string(id) + "]}").ok);
  player_bridge_tick(app_.events, app_.app);  // the track change: now playing, window opens
  // Waiting here before any seek makes sure that the now-playing post is the first in the log and
  // the scrobble the second.
  auto log = wait_for_requests(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(as_params(form_fields(log[0].body))["method"], "track.updateNowPlaying");
  // Kept before the scrobble goes out, to show below that its timestamp is the moment the track
  // started and not the moment the scrobble was due.
  const std::int64_t started = *session()->started_at;

  ASSERT_TRUE(app_.call("player_seek", R"({"secs":29.0})").ok);
  player_bridge_tick(app_.events, app_.app);
  ASSERT_TRUE(app_.call("player_seek", R"({"secs":31.0})").ok);
  player_bridge_tick(app_.events, app_.app);
  // A second tick at the same position: the session is already marked as scrobbled, so this one
  // must not send again.
  player_bridge_tick(app_.events, app_.app);
  log = wait_for_requests(2);
  settle();
  // The log is read again after settling, because a surplus third request could arrive after the
  // wait for two has ended.
  log = server_.requests();
  ASSERT_EQ(log.size(), 2u);
  auto params = as_params(form_fields(log[1].body));
  EXPECT_EQ(params["method"], "track.scrobble");
  EXPECT_EQ(params["track"], "Forty");
  EXPECT_EQ(params["artist"], "Artist");
  EXPECT_EQ(params["album"], "Album");
  EXPECT_EQ(params["timestamp"], std::to_string(started));
  EXPECT_EQ(params["api_sig"], expected_sig(params, "SECRET"));
  EXPECT_TRUE(session()->scrobbled);
}

}  // namespace
}  // namespace corvane
