// The player commands through the dispatcher, on the capture output: replies, texts, and the
// settings they save.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>

#include "cv/core/db/playlists.hpp"
#include "player/player_commands.hpp"
#include "player_app.hpp"
#include "tracks/queue_items.hpp"

namespace corvane {
namespace {

using test::Answer;
using test::PlayerApp;

// Reads the ids from a player snapshot in queue order, repeats included. Entries queued by path
// show up as 0.
std::vector<std::int64_t> queue_ids(const nlohmann::json& state) {
  std::vector<std::int64_t> out;
  for (const auto& e : state["queue"]) out.push_back(e["id"].get<std::int64_t>());
  return out;
}

// The vector makes this a plain JSON array of numbers, ready to be set into the arguments: ids 1
// and 2 give [1,2].
std::string ids_json(std::initializer_list<std::int64_t> ids) {
  return nlohmann::json(std::vector<std::int64_t>(ids)).dump();
}

TEST(QueueItems, LibraryRowsNeverCarryANullArtistOrAlbum) {
  cv::core::db::Track t;
  t.id = 7;
  t.path = "/m/a.flac";
  t.title = "A";
  // Milliseconds become seconds with the fraction kept: 999 gives 0.999, not 0 or 1.
  t.duration_ms = 999;
  t.rg_album_gain = -3.5;
  auto item = make_queue_item(t);
  EXPECT_EQ(item.id, 7);
  EXPECT_EQ(item.title, "A");
  EXPECT_EQ(item.artist, "");
  EXPECT_EQ(item.album, "");
  EXPECT_EQ(item.duration, 0.999);
  EXPECT_EQ(item.rg_album_gain, -3.5);
  // A gain the row lacks stays unset; unlike the artist and album, it gets no default value.
  EXPECT_FALSE(item.rg_track_gain);
}

// The app is built only after the ffmpeg check, so it stays null in a skipped test, whose body
// does not run.
class PlayerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
    app = std::make_unique<PlayerApp>();
  }
  // A failed command is recorded but does not end the test, so the caller still gets the answer
  // and goes on.
  Answer ok(const std::string& name, std::string_view args = "{}") {
    Answer a = app->call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args << ": " << a.text;
    return a;
  }
  // The error value's text.
  std::string error(const std::string& name, std::string_view args = "{}") {
    // Errors arrive as JSON strings and are unwrapped here. If the command succeeds after all, the
    // empty text makes the caller's comparison fail as well, instead of a reply object being read
    // as a string.
    Answer a = app->call(name, args);
    EXPECT_FALSE(a.ok) << name << " " << args << ": " << a.text;
    return a.ok ? "" : a.json().get<std::string>();
  }
  // Goes through the dispatcher like any caller, so the tests see the snapshot as it is sent. It
  // must not be called while the test holds the player lock.
  nlohmann::json state() { return ok("get_player_state").json(); }
  std::unique_ptr<PlayerApp> app;
};

TEST_F(PlayerCommands, SetQueueAndPlaySkipsUnknownIdsAndStartsTheGivenEntry) {
  // The unknown id sits at position 1 of the list sent. Once it is dropped, position 1 of the
  // queue is b, and b is what starts.
  auto a = app->add_track("a"), b = app->add_track("b");
  auto s =
      ok("set_queue_and_play", R"({"trackIds":)" + ids_json({a, 99999, b}) + R"(,"startIndex":1})")
          .json();
  EXPECT_EQ(queue_ids(s), (std::vector<std::int64_t>{a, b}));
  EXPECT_EQ(s["index"], 1);
  EXPECT_EQ(s["state"], "playing");
  EXPECT_EQ(s["queue"][1]["artist"], "");
  EXPECT_EQ(s["queue"][1]["duration"], 0.5);
  auto now = *app->state->now_playing.lock();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->id, b);
  // Keys in their order, every one present.
  const std::string raw = ok("get_player_state").text;
  // rfind with start 0 matches only at the beginning, so this is a prefix check. The text is
  // checked in two pieces because the position between them varies.
  EXPECT_EQ(raw.rfind(R"({"state":"playing","index":1,"position_secs":)", 0), 0u) << raw;
  EXPECT_NE(raw.find(R"(,"shuffle":false,"repeat":"off","queue":[{"id":)"), std::string::npos)
      << raw;
}

TEST_F(PlayerCommands, SelectionFailuresLeaveTheRightQueue) {
  auto a = app->add_track("a"), b = app->add_track("b");
  // A start index past the end fails only after the new queue is in place: both tracks stay
  // queued, with entry 0 current and nothing playing.
  EXPECT_EQ(
      error("set_queue_and_play", R"({"trackIds":)" + ids_json({a, b}) + R"(,"startIndex":4})"),
      "no track at index 4");
  auto s = state();
  EXPECT_EQ(queue_ids(s), (std::vector<std::int64_t>{a, b}));
  EXPECT_EQ(s["index"], 0);
  EXPECT_EQ(s["state"], "stopped");

  // An empty selection, or one with only unknown ids, fails before the queue is touched, so the
  // one from the failed start above is still there.
  EXPECT_EQ(error("set_queue_and_play", R"({"trackIds":[]})"), "selection is empty");
  EXPECT_EQ(error("set_queue_and_play", R"({"trackIds":[424242]})"), "selection is empty");
  EXPECT_EQ(queue_ids(state()), (std::vector<std::int64_t>{a, b}));
}

TEST_F(PlayerCommands, ArgumentErrorsChangeNothing) {
  // The texts are compared whole. A missing key has its own wording, while a null counts as a
  // value of the wrong type. 5.0 is refused for an integer although it is a whole number.
  struct Case {
    const char* name;
    const char* args;
    const char* text;
  } cases[] = {
      {"set_queue_and_play", R"({"trackIds":[1,"2"]})",
       "invalid args `trackIds` for command `set_queue_and_play`: invalid type: string \"2\", "
       "expected i64"},
      {"set_queue_and_play", R"({"trackIds":[1],"startIndex":-1})",
       "invalid args `startIndex` for command `set_queue_and_play`: invalid value: integer `-1`, "
       "expected u64"},
      {"play_album", R"({"albumId":5.0})",
       "invalid args `albumId` for command `play_album`: invalid type: floating point `5.0`, "
       "expected i64"},
      {"player_queue_move", R"({"from":0})", "command player_queue_move missing required key to"},
      {"player_set_repeat", R"({"mode":null})",
       "invalid args `mode` for command `player_set_repeat`: invalid type: null, expected a "
       "string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.name, c.args), c.text) << c.name;
  // Nothing was queued before the cases, so anything a refused command had added would show here.
  EXPECT_TRUE(state()["queue"].empty());
}

TEST_F(PlayerCommands, AlbumArtistAndPlaylistPlayInTheirOrder) {
  // The second track is added first, so its id is the lower one and an order by id would differ
  // from the order by track number.
  auto a2 = app->add_track("a2", 0.5, "Alb", "Art", 2);
  auto a1 = app->add_track("a1", 0.5, "Alb", "Art", 1);
  auto other = app->add_track("zz", 0.5, "Other", "Art", 1);
  // The ids in the calls below follow from the order of these inserts: Alb is album 1, Empty is
  // album 2, Art is artist 1.
  app->sql(
      "INSERT INTO albums(title, artist) VALUES ('Alb', 'Art'); INSERT INTO artists(name) VALUES "
      "('Art');"
      "INSERT INTO albums(title, artist) VALUES ('Empty', NULL);");
  auto pl = cv::core::db::insert_playlist(*app->state->library.lock(), "mix");
  ASSERT_TRUE(pl);
  // This order matches neither ids nor track numbers, so the playlist check passes only if the
  // playlist's own order is used.
  for (auto id : {other, a2})
    ASSERT_TRUE(cv::core::db::insert_playlist_track(*app->state->library.lock(), *pl, id));

  EXPECT_EQ(queue_ids(ok("play_album", R"({"albumId":1})").json()),
            (std::vector<std::int64_t>{a1, a2}));
  // An artist's tracks go album by album, then by number. By number alone, zz with its 1 would
  // come before a2.
  EXPECT_EQ(queue_ids(ok("play_artist", R"({"artistId":1})").json()),
            (std::vector<std::int64_t>{a1, a2, other}));
  auto s = ok("play_playlist", R"({"playlistId":)" + std::to_string(*pl) + "}").json();
  EXPECT_EQ(queue_ids(s), (std::vector<std::int64_t>{other, a2}));
  EXPECT_EQ(s["state"], "playing");

  // An album without tracks and an album that does not exist give the same answer, and so does an
  // unknown artist. Only a playlist is reported as not found.
  struct Case {
    const char* name;
    const char* args;
    const char* text;
  } cases[] = {
      {"play_album", R"({"albumId":2})", "selection is empty"},
      {"play_album", R"({"albumId":77})", "selection is empty"},
      {"play_artist", R"({"artistId":77})", "selection is empty"},
      {"play_playlist", R"({"playlistId":77})", "playlist 77 not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.name, c.args), c.text) << c.name << c.args;
}

TEST_F(PlayerCommands, QueueingByIdAndByPath) {
  auto a = app->add_track("a"), b = app->add_track("b");
  EXPECT_EQ(error("player_add_to_queue", R"({"trackId":999})"), "track not found");
  EXPECT_EQ(error("player_play_next", R"({"trackId":999})"), "track not found");
  auto s = ok("player_add_to_queue", R"({"trackId":)" + std::to_string(a) + "}").json();
  // The first entry put into an empty queue becomes the current one, but it waits to be started.
  EXPECT_EQ(s["index"], 0);
  EXPECT_EQ(s["state"], "stopped");  // queued, not started
  ok("player_add_to_queue", R"({"trackId":)" + std::to_string(b) + "}");
  s = ok("player_play_next", R"({"trackId":)" + std::to_string(b) + "}").json();
  // The same track may be queued more than once; the second b is an entry of its own.
  EXPECT_EQ(queue_ids(s), (std::vector<std::int64_t>{a, b, b}));

  // No file is made at this path and queueing still succeeds, since the file is only opened when
  // the entry starts. Outside the library the id is 0, and the artist and album are null where
  // library rows have empty text.
  s = ok("play_local_path", R"({"path":"/music/dl/Artist - Song.flac"})").json();
  EXPECT_EQ(
      s["queue"][3],
      nlohmann::json::parse(
          R"({"id":0,"path":"/music/dl/Artist - Song.flac","title":"Artist - Song","artist":null,"album":null,"rg_track_gain":null,"rg_album_gain":null,"duration":null})"));
  // With next set, the entry goes right after current entry 0, so it is found at index 1 and the
  // others move back.
  s = ok("play_local_path", R"({"path":"/","next":true})").json();
  EXPECT_EQ(s["queue"][1]["title"], "Download");

  // Into an empty queue: the added track becomes current and toggle starts it.
  ok("player_queue_clear");
  ok("player_add_to_queue", R"({"trackId":)" + std::to_string(b) + "}");
  s = ok("player_toggle").json();
  EXPECT_EQ(s["state"], "playing");
  EXPECT_EQ(s["index"], 0);
}

// Only the last extension is cut, so a.b.mp3 gives a.b, and a leading dot does not start an
// extension. A path that ends in a slash or in two dots has no usable file name and gets the
// fallback title.
TEST(LocalPathTitle, StemOrDownload) {
  const std::pair<const char*, const char*> cases[] = {
      {"/music/dl/Artist - Song.flac", "Artist - Song"},
      {"/music/a.b.mp3", "a.b"},
      {"/music/.hidden", ".hidden"},
      {"/music/noext", "noext"},
      {"", "Download"},
      {"/", "Download"},
      {"/music/..", "Download"},
      {"/music/dl/", "Download"},
  };
  for (auto [path, title] : cases) EXPECT_EQ(local_path_title(path), title) << path;
}

TEST_F(PlayerCommands, ToggleStopNextPrevious) {
  // On an empty queue toggle is an error, while previous answers with the unchanged snapshot.
  EXPECT_EQ(error("player_toggle"), "queue is empty");
  auto s = ok("player_previous").json();  // empty queue: the snapshot, nothing else
  EXPECT_EQ(s["index"], nullptr);
  auto a = app->add_track("a"), b = app->add_track("b");
  ok("set_queue_and_play", R"({"trackIds":)" + ids_json({a, b}) + "}");

  EXPECT_EQ(ok("player_toggle").json()["state"], "paused");
  EXPECT_EQ(ok("player_toggle").json()["state"], "playing");
  s = ok("player_stop").json();
  // Stopping keeps the current index, which is what lets the next toggle start the same entry.
  EXPECT_EQ(s["state"], "stopped");
  EXPECT_EQ(s["index"], 0);
  s = ok("player_toggle").json();  // starts the current entry again
  EXPECT_EQ(s["state"], "playing");
  // A bound rather than zero, as a little may have been played by the time of the snapshot. The
  // track is 0.5 s long, so this still shows a start from the beginning.
  EXPECT_LT(s["position_secs"].get<double>(), 0.25);

  EXPECT_EQ(ok("player_previous").json()["index"], 0);  // entry 0 restarts
  EXPECT_EQ(ok("player_next").json()["index"], 1);
  s = ok("player_next").json();  // past the last with repeat off
  EXPECT_EQ(s["state"], "stopped");
  EXPECT_EQ(s["index"], nullptr);
  // The run above left no current entry, and changing the mode does not bring one back. The three
  // calls that follow therefore go to 0, 1 and 0 again.
  ok("player_set_repeat", R"({"mode":"all"})");
  ok("player_next");  // no current: entry 0
  ok("player_next");
  s = ok("player_next").json();  // wraps
  EXPECT_EQ(s["index"], 0);
  EXPECT_EQ(s["state"], "playing");
}

TEST_F(PlayerCommands, PlayIndexKeepsTheQueueAndEntriesQueuedByPath) {
  auto a = app->add_track("a"), b = app->add_track("b");
  auto s = ok("set_queue_and_play", R"({"trackIds":)" + ids_json({a, b}) + "}").json();
  // This is the library file of b, queued once more by its path. The new entry at index 2 still
  // gets id 0, so the id tells the two entries apart.
  const std::string file = s["queue"][1]["path"].get<std::string>();
  ok("play_local_path", nlohmann::json{{"path", file}}.dump());
  const auto before = state()["queue"];

  s = ok("player_play_index", R"({"index":2})").json();
  // Playing by index works on the queue as it stands. Rebuilding it from library ids would lose
  // the entry with id 0.
  EXPECT_EQ(s["queue"], before);
  EXPECT_EQ(s["index"], 2);
  EXPECT_EQ(s["state"], "playing");
  EXPECT_EQ((*app->state->now_playing.lock())->id, 0);

  // Valid indexes are 0 to 2 here. An index equal to the size is refused and the queue is left
  // alone.
  EXPECT_EQ(error("player_play_index", R"({"index":3})"), "no track at index 3");
  EXPECT_EQ(state()["queue"], before);
}

// Tracks the last scan could not reach (their folder gone, their files with it) are queued
// but not started: the first reachable one from the start on plays.
TEST_F(PlayerCommands, ASelectionStartsPastTracksMarkedUnavailable) {
  auto a = app->add_track("a"), b = app->add_track("b"), c = app->add_track("c");
  // Both a and b carry the mark, but only a loses its file. b could still be opened, so a start at
  // index 2 shows that the mark alone is enough to pass a track over.
  app->sql(fmt::format("UPDATE tracks SET unavailable = 1 WHERE id IN ({}, {})", a, b));
  std::filesystem::remove(app->track(a).path);
  auto s = ok("set_queue_and_play", R"({"trackIds":)" + ids_json({a, b, c}) + "}").json();
  EXPECT_EQ(queue_ids(s), (std::vector<std::int64_t>{a, b, c}));
  EXPECT_EQ(s["index"], 2);
  EXPECT_EQ(s["state"], "playing");

  ok("player_stop");
  // With no reachable track the selection is refused as a whole and the earlier queue of three is
  // kept, unlike a bad start index, which leaves the new queue behind.
  EXPECT_EQ(error("set_queue_and_play", R"({"trackIds":)" + ids_json({a, b}) + "}"),
            "these tracks are unavailable: their files cannot be found — check that their music "
            "folder is there, then rescan the library");
  EXPECT_EQ(queue_ids(state()), (std::vector<std::int64_t>{a, b, c}));
}

TEST_F(PlayerCommands, APipeNamedLikeAudioIsRefusedAndThePlayerGoesOn) {
  // Opening a pipe for reading waits for a writer that never comes, and would hold the player.
  auto a = app->add_track("a");
  const std::string path = app->track(a).path;
  std::filesystem::remove(path);
  // The pipe takes the place of the track's file, so the library row and the .flac name lead to
  // it. Mode 0600 lets the owner open it, so the refusal comes from the kind of file and not from
  // its permissions.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::string refused = fmt::format("failed to open '{}': not a regular file", path);

  EXPECT_EQ(error("set_queue_and_play", R"({"trackIds":)" + ids_json({a}) + "}"), refused);
  EXPECT_EQ(state()["state"], "stopped");
  ok("player_queue_clear");
  // Queueing by path does not look at the file, so this succeeds and the refusal comes at the
  // start.
  ok("play_local_path", nlohmann::json{{"path", path}}.dump());
  EXPECT_EQ(error("player_play_index", R"({"index":0})"), refused);
  // Toggle on a stopped player also opens the current entry, so it has to meet the same check as
  // playing by index.
  EXPECT_EQ(error("player_toggle"), refused);
  auto s = state();
  EXPECT_EQ(s["state"], "stopped");
  EXPECT_EQ(s["queue"].size(), 1u);
}

TEST_F(PlayerCommands, MoveClearShuffleRepeat) {
  auto a = app->add_track("a"), b = app->add_track("b"), c = app->add_track("c");
  ok("set_queue_and_play", R"({"trackIds":)" + ids_json({a, b, c}) + R"(,"startIndex":2})");
  // The target must be an existing position, 0 to 2 for three entries; 3 does not mean the end.
  EXPECT_EQ(error("player_queue_move", R"({"from":0,"to":3})"), "queue index out of range");
  // The current mark follows the track, not the position: c was playing at index 2 and is still
  // current at index 0, with a and b moved back by one.
  auto s = ok("player_queue_move", R"({"from":2,"to":0})").json();
  EXPECT_EQ(queue_ids(s), (std::vector<std::int64_t>{c, a, b}));
  EXPECT_EQ(s["index"], 0);
  EXPECT_EQ(ok("player_queue_move", R"({"from":1,"to":1})").json(), s);

  // Modes are matched exactly, case included. Any other text in the table gives off instead of an
  // error.
  struct Repeat {
    const char* mode;
    const char* shown;
  } repeats[] = {{"one", "one"}, {"all", "all"}, {"ONE", "off"},
                 {"One", "off"}, {"", "off"},    {"off", "off"}};
  for (const auto& r : repeats)
    EXPECT_EQ(
        ok("player_set_repeat", std::string(R"({"mode":")") + r.mode + "\"}").json()["repeat"],
        r.shown)
        << r.mode;
  EXPECT_EQ(ok("player_set_shuffle", R"({"enabled":true})").json()["shuffle"], true);
  // Set by hand so that turning shuffle off has something to clear. The lock lasts only for this
  // statement and is free again for the command that follows.
  app->state->player.lock()->queue().last_random = 1;
  EXPECT_EQ(ok("player_set_shuffle", R"({"enabled":false})").json()["shuffle"], false);
  EXPECT_FALSE(app->state->player.lock()->queue().last_random);

  s = ok("player_queue_clear").json();
  EXPECT_TRUE(s["queue"].empty());
  EXPECT_EQ(s["index"], nullptr);
  // Clearing during playback ends in paused, not stopped, and with no current entry.
  EXPECT_EQ(s["state"], "paused");
  EXPECT_EQ(error("player_toggle"), "queue is empty");
}

TEST_F(PlayerCommands, SeekAndVolumeAnswerNull) {
  EXPECT_EQ(error("player_seek", R"({"secs":1})"), "cannot seek while stopped; call play() first");
  auto a = app->add_track("a", 2.0);
  ok("set_queue_and_play", R"({"trackIds":)" + ids_json({a}) + "}");
  EXPECT_EQ(ok("player_seek", R"({"secs":1.0})").text, "null");
  // Volumes are held within 0 to 1: 1.7 is stored as 1 and -0.2 as 0, without an error. 0.25 has
  // an exact float form, so it can be compared directly.
  const std::pair<const char*, float> volumes[] = {{"1.7", 1.0f}, {"-0.2", 0.0f}, {"0.25", 0.25f}};
  for (auto [sent, stored] : volumes) {
    EXPECT_EQ(ok("player_set_volume", std::string(R"({"volume":)") + sent + "}").text, "null");
    EXPECT_EQ(app->state->player.lock()->engine().volume(), stored) << sent;
  }
}

TEST_F(PlayerCommands, SettingsCommandsSaveAndApply) {
  // Loads the settings from disk each time, so the checks see what was written and not the copy in
  // memory. If loading fails, that is recorded and defaults are returned.
  auto saved = [&] {
    auto c = cv::core::config::AppConfig::load(cv::core::config::config_path());
    EXPECT_TRUE(c);
    return c ? c->playback : cv::core::config::PlaybackSettings{};
  };
  EXPECT_EQ(ok("player_set_replaygain", R"({"enabled":true})").text, "null");
  EXPECT_TRUE(app->state->player.lock()->replaygain_enabled());
  EXPECT_TRUE(saved().replaygain_enabled);

  ok("player_set_preamp_db", R"({"db":20})");
  // The player limits the pre-amp to 12 dB, while the file keeps the 20 that was asked for.
  EXPECT_EQ(app->state->player.lock()->preamp_db(), 12.0);
  EXPECT_EQ(saved().replaygain_preamp_db, 20.0);

  ok("player_set_eq", R"({"bands":[1.5,-2]})");
  // A short list is filled up with zeros to five bands before it is used and saved, so both places
  // hold the same full list.
  EXPECT_EQ(*app->state->player.lock()->eq_bands(), (std::vector<float>{1.5f, -2.0f, 0, 0, 0}));
  EXPECT_EQ(saved().eq_bands, (std::vector<float>{1.5f, -2.0f, 0, 0, 0}));
  ok("player_set_eq", R"({"bands":[0,0,0,0,0]})");
  EXPECT_TRUE(app->state->player.lock()->eq_bands());  // a flat list, not none
  EXPECT_EQ(saved().volume, 1.0f);                     // never written by the player

  // A file where the settings folder should be: the save fails, the value stays set in memory.
  std::filesystem::remove_all(app->home / "config");
  cv::test::write_file(app->home / "config", "");
  // The settings folder would have to be made below a plain file, which the system refuses with
  // this text. The command passes it on as its error.
  EXPECT_EQ(error("player_set_replaygain", R"({"enabled":false})"),
            "creating " + (app->home / "config" / "Corvane").string() + ": Not a directory");
  EXPECT_FALSE(app->state->player.lock()->replaygain_enabled());
}

TEST_F(PlayerCommands, StartUpAppliesTheSavedPlaybackSettings) {
  // The first values go into the settings, the last two are what the player must end up with. An
  // equaliser is set only if some band reaches 0.01 dB either way: 0.0099 and -0.0099 give none, a
  // single 0.01 gives one. Three bands are filled up to five.
  struct Case {
    const char* what;
    double preamp;
    std::vector<float> bands;
    double preamp_used;
    std::optional<std::vector<float>> eq;
  } cases[] = {
      {"pre-amp above the range", 20.0, {0, 0, 0, 0, 0}, 12.0, std::nullopt},
      {"pre-amp below the range", -15.0, {}, -12.0, std::nullopt},
      {"bands within 0.0099 dB", 0.0, {0.0099f, -0.0099f, 0, 0, 0}, 0.0, std::nullopt},
      {"one band at 0.01 dB", 0.0, {0, 0, 0.01f, 0, 0}, 0.0, std::vector<float>{0, 0, 0.01f, 0, 0}},
      {"three bands", 3.0, {1, 2, 3}, 3.0, std::vector<float>{1, 2, 3, 0, 0}},
  };
  for (const auto& c : cases) {
    {
      // The block lets go of the settings before they are applied, because applying them has to
      // read them.
      auto config = app->state->config.lock();
      config->playback.replaygain_enabled = true;
      config->playback.replaygain_preamp_db = c.preamp;
      config->playback.eq_bands = c.bands;
    }
    apply_playback_settings(*app->state);
    auto player = app->state->player.lock();
    EXPECT_TRUE(player->replaygain_enabled()) << c.what;
    EXPECT_EQ(player->preamp_db(), c.preamp_used) << c.what;
    EXPECT_EQ(player->eq_bands(), c.eq) << c.what;
    // The limit is put on the player's value only. The settings still hold 20 or -15, so a later
    // save would not replace the user's number with the limited one.
    EXPECT_EQ(app->state->config.lock()->playback.replaygain_preamp_db, c.preamp) << c.what;
  }
}

TEST(PlayerCommandsWithoutState, AnswerStateNotManaged) {
  // A handle without any state: the dispatcher has to answer with an error instead of running the
  // command on a null pointer.
  AppHandle app(nullptr, nullptr);
  auto a = test::call_command(app, "get_player_state");
  EXPECT_FALSE(a.ok);
  // The text is the raw answer, so the quotes of the JSON string are part of it.
  EXPECT_EQ(a.text, R"("state not managed for field `state` on command `get_player_state`")");
}

}  // namespace
}  // namespace corvane
