// The commands the dispatcher carries out itself, called through invoke_router in-process:
// the state and argument errors they answer, and the commands that list or change the
// library, the settings, the queue and the conversation list in place.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "command_fixture.hpp"
#include "cv/core/config/app_config.hpp"
#include "daemon/sidecar.hpp"
#include "fakes/running_fake.hpp"
#include "inline_commands_fixture.hpp"
#include "online/lastfm_session.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace corvane::inline_commands_fixture {
namespace {

// The handle is built from two null pointers, so neither state nor a runtime is there. The rows
// mix missing keys, a wrong type, a fractional id and a negative index, and one text fits them all
// because the state is looked up before the arguments are read. Swapping those two steps in the
// dispatcher would turn these answers into argument errors.
TEST(InlineCommandsWithoutState, TakeTheStateBeforeTheirArguments) {
  AppHandle app(nullptr, nullptr);
  // Bad or missing arguments: the missing state is still what is answered.
  const std::pair<const char*, const char*> cases[] = {
      {"get_stats", "{}"},
      {"bulk_add_to_playlist", "{}"},
      {"bulk_delete_from_library", R"({"trackIds":"x"})"},
      {"export_playlist_m3u", R"({"playlistId":1.5})"},
      {"organize_preview", "{}"},
      {"organize_undo", "{}"},
      {"player_queue_remove_at", R"({"index":-1})"},
      {"set_music_folders", "{}"},
      {"lastfm_set_api_credentials", R"({"apiKey":"k"})"},
  };
  for (const auto& [name, args] : cases) {
    auto a = call(app, name, args);
    EXPECT_EQ(a.error(),
              std::string("state not managed for field `state` on command `") + name + "`");
  }
}

// A command with several keys names the first one it finds missing: bulk_add_to_playlist takes
// playlistId and trackIds, and with both absent the text speaks of playlistId. The order in which
// arguments are read is therefore part of what callers see.
TEST_F(InlineCommands, ArgumentErrorsAreTheDispatchersTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"bulk_add_to_playlist", "command bulk_add_to_playlist missing required key playlistId"},
      {"bulk_delete_from_library",
       "command bulk_delete_from_library missing required key trackIds"},
      {"export_playlist_m3u", "command export_playlist_m3u missing required key playlistId"},
      {"organize_preview", "command organize_preview missing required key pattern"},
      {"player_queue_remove_at", "command player_queue_remove_at missing required key index"},
      {"set_music_folders", "command set_music_folders missing required key folders"},
      {"lastfm_set_api_credentials",
       "command lastfm_set_api_credentials missing required key apiKey"},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(run(name).error(), text);
  // rfind with position 0 can match only at the start, so comparing with 0 is a prefix test; the
  // parser's own detail after the colon stays open. The list is refused for 2.0, a whole number
  // written as a float, so one bad element rejects the entire call.
  EXPECT_EQ(run("bulk_delete_from_library", R"({"trackIds":[1,2.0]})")
                .error()
                .rfind("invalid args `trackIds` for command `bulk_delete_from_library`: ", 0),
            0u);
}

TEST_F(InlineCommands, LibraryListsOfAnEmptyLibrary) {
  // Bodies are compared as raw text, which also fixes the key order of get_stats. With no rows the
  // total duration must still be the number 0, not null, and the lists must be [] instead of an
  // error.
  const std::pair<const char*, const char*> cases[] = {
      {"get_stats", R"({"track_count":0,"album_count":0,"artist_count":0,"total_duration_ms":0})"},
      {"library_issues", "[]"},
      {"list_albums", "[]"},
      {"list_artists", "[]"},
      {"list_album_artists", "[]"},
      {"downloads_clear_moved", "0"},
  };
  for (const auto& [name, body] : cases) {
    auto a = run(name);
    EXPECT_TRUE(a.ok) << name << ": " << a.body;
    EXPECT_EQ(a.body, body) << name;
  }
}

TEST_F(InlineCommands, LibraryListsAnswerTheRows) {
  // The durations add up to the expected total, 1500 + 2500 = 4000 ms. Only this first track is
  // given the last argument, "Band", and list_album_artists must come back with exactly one row of
  // that name.
  add_track("/m/a.flac", "A", "Band", 1500, "Band");
  add_track("/m/b.flac", "B", "Band", 2500);
  auto stats = run("get_stats").json();
  EXPECT_EQ(stats["track_count"], 2);
  EXPECT_EQ(stats["total_duration_ms"], 4000);
  auto artists = run("list_artists").json();
  ASSERT_TRUE(artists.is_array());
  auto album_artists = run("list_album_artists").json();
  ASSERT_EQ(album_artists.size(), 1u);
  EXPECT_EQ(album_artists[0]["name"], "Band");
  EXPECT_TRUE(run("library_issues").json().is_array());

  // Set directly in the table, the mark covers both tracks. The first clear answers 2, the rows it
  // changed, and the repeat answers 0 because no marked row is left.
  sql("UPDATE tracks SET moved = 1");
  EXPECT_EQ(run("downloads_clear_moved").body, "2");
  EXPECT_EQ(run("downloads_clear_moved").body, "0");
}

TEST_F(InlineCommands, DatabaseFailuresAnswerTheOutermostContext) {
  // The order of the two drops matters: add_track still needs the tracks table, so only the
  // playlist rows' table goes first. Each answer is the outermost context alone, without SQLite's
  // own message about the absent table.
  sql("DROP TABLE playlist_tracks");
  auto p = new_playlist("P");
  auto t = add_track("/m/a.flac", "A");
  EXPECT_EQ(run("bulk_add_to_playlist", R"({"playlistId":)" + std::to_string(p) +
                                            R"(,"trackIds":[)" + std::to_string(t) + "]}")
                .error(),
            "appending playlist track");
  sql("DROP TABLE tracks");
  EXPECT_EQ(run("bulk_delete_from_library", R"({"trackIds":[1]})").error(), "deleting track");
  EXPECT_EQ(run("downloads_clear_moved").error(), "clearing moved markers");
}

// The answer counts the ids passed in, not the rows added. After [a,b], the call with [b,c,a]
// answers 3 although only c is new, and the stored order becomes a, b, c: tracks already present
// keep their places and are not repeated.
TEST_F(InlineCommands, BulkAddKeepsPresentTracksAndCountsEveryId) {
  auto p = new_playlist("Mix");
  auto a = add_track("/m/a.flac", "A");
  auto b = add_track("/m/b.flac", "B");
  auto c = add_track("/m/c.flac", "C");
  auto ids = [](std::initializer_list<std::int64_t> v) {
    std::string out = "[";
    // The opening bracket makes the length 1, so a comma is written only from the second id on:
    // ids 1 and 2 give [1,2].
    for (auto id : v) out += (out.size() > 1 ? "," : "") + std::to_string(id);
    return out + "]";
  };
  // The list arrives as finished JSON text, which lets the empty case below pass "[]" directly.
  auto args = [&](std::string list) {
    return R"({"playlistId":)" + std::to_string(p) + R"(,"trackIds":)" + list + "}";
  };
  ASSERT_EQ(run("bulk_add_to_playlist", args(ids({a, b}))).body, "2");
  EXPECT_EQ(run("bulk_add_to_playlist", args(ids({b, c, a}))).body, "3");
  EXPECT_EQ(playlist_ids(p), (std::vector<std::int64_t>{a, b, c}));
  EXPECT_EQ(run("bulk_add_to_playlist", args("[]")).body, "0");
  EXPECT_EQ(playlist_ids(p), (std::vector<std::int64_t>{a, b, c}));
}

TEST_F(InlineCommands, BulkDeleteRemovesRowsOnlyAndEmitsNothing) {
  fs::path file = home_ / "keep.flac";
  cv::test::write_file(file, "audio");
  auto a = add_track(file.string(), "A");
  auto b = add_track("/m/b.flac", "B");
  // Unknown ids count as well: two ids without rows answer 2 while the library still holds both
  // tracks. The mixed call below also answers 2, though just one row goes.
  EXPECT_EQ(run("bulk_delete_from_library", R"({"trackIds":[9998,9999]})").body, "2");
  EXPECT_EQ(run("get_stats").json()["track_count"], 2);
  EXPECT_EQ(run("bulk_delete_from_library", "{\"trackIds\":[" + std::to_string(a) + ",9999]}").body,
            "2");
  EXPECT_EQ(track_path(a), "<none>");
  EXPECT_EQ(track_path(b), "/m/b.flac");
  // Deleting from the library touches the database row alone; the audio file the row pointed to
  // has to survive.
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(events_->take().empty());
}
TEST_F(InlineCommands, SettingsCommandsSaveTheWholeRecord) {
  fs::path file = home_ / "config/Corvane/config.toml";
  // The folders are kept exactly as sent, with the repeated /b, the order and the path that does
  // not exist. Sorting, removing duplicates or checking for existence on the way in would break
  // this.
  EXPECT_EQ(run("set_music_folders", R"({"folders":["/b","/a","/b","/does/not/exist"]})").body,
            "null");
  // The lock is a temporary that ends with this statement. Holding it in a named variable across
  // the next run would keep the command from taking the config.
  EXPECT_EQ(state_->config.lock()->music_folders,
            (std::vector<fs::path>{"/b", "/a", "/b", "/does/not/exist"}));
  // Loading from disk proves that the change reached the file, not just the live config it is
  // compared with.
  auto saved = cv::core::config::AppConfig::load(file);
  ASSERT_TRUE(saved) << saved.error().chain();
  EXPECT_EQ(saved->music_folders, state_->config.lock()->music_folders);
  EXPECT_EQ(run("set_music_folders", R"({"folders":[]})").body, "null");
  EXPECT_TRUE(cv::core::config::AppConfig::load(file)->music_folders.empty());

  lastfm::LastfmSession running;
  running.api_key = "old-key";
  running.api_secret = "old-secret";
  running.username = "user";
  running.session_key = "session";
  *state_->lastfm_session.lock() = running;
  // An empty secret is a valid value here: it is stored as an empty string and is not taken for a
  // missing key.
  EXPECT_EQ(run("lastfm_set_api_credentials", R"({"apiKey":"k2","apiSecret":""})").body, "null");
  saved = cv::core::config::AppConfig::load(file);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->lastfm.api_key, "k2");
  EXPECT_EQ(saved->lastfm.api_secret, "");
  // The running session keeps its values until the next sign-in.
  auto session = *state_->lastfm_session.lock();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->api_key, "old-key");
  EXPECT_TRUE(events_->take().empty());
}

TEST_F(InlineCommands, AFailedSaveAnswersItsTextAndKeepsTheLiveChange) {
  // A file where the settings folder belongs makes every save fail.
  cv::test::write_file(home_ / "config", "not a folder");
  auto a = run("set_music_folders", R"({"folders":["/new"]})");
  EXPECT_FALSE(a.ok);
  // Only the start of the text is compared.
  EXPECT_EQ(a.error().rfind("creating ", 0), 0u) << a.error();
  // The live config is changed before the save and is not rolled back when the save fails, so
  // memory and disk differ from here on. The watcher is still absent after the failed call.
  EXPECT_EQ(state_->config.lock()->music_folders, (std::vector<fs::path>{"/new"}));
  EXPECT_FALSE(state_->watcher.lock()->has_value());

  auto b = run("lastfm_set_api_credentials", R"({"apiKey":"k","apiSecret":"s"})");
  // Both commands save to the same place and meet the same obstacle, so their texts must be
  // identical.
  EXPECT_EQ(b.error(), a.error());
  EXPECT_EQ(state_->config.lock()->lastfm.api_key, "k");
}

TEST_F(InlineCommands, SetMusicFoldersRestartsTheWatcherOverTheNewFolders) {
  fs::path music = home_ / "music";
  fs::create_directories(music);
  // The path goes through the JSON quoting helper so that any character in it needing an escape
  // still gives a valid argument. A filled list leaves a watcher running, and the empty list
  // afterwards leaves none.
  EXPECT_EQ(
      run("set_music_folders", "{\"folders\":[" + cv::json::quote(music.string()) + "]}").body,
      "null");
  EXPECT_TRUE(state_->watcher.lock()->has_value());
  EXPECT_EQ(run("set_music_folders", R"({"folders":[]})").body, "null");
  EXPECT_FALSE(state_->watcher.lock()->has_value());
}

TEST_F(InlineCommands, QueueRemoveAtKeepsTheCurrentEntry) {
  {
    // The block gives the player lock back before the command runs, since the command needs the
    // player itself.
    auto player = state_->player.lock();
    for (int i = 1; i <= 3; ++i) {
      cv::player::QueueItem item;
      item.id = i;
      item.path = "/m/" + std::to_string(i) + ".flac";
      item.title = "T" + std::to_string(i);
      player->queue().append(std::move(item));
    }
    // The current position is an index, not an id: 2 is the third entry, whose id is 3. Removing
    // index 0 leaves ids 2 and 3 and moves the position down to 1, which is still id 3.
    player->queue().current = 2;
  }
  auto ids = [](const Json& state) {
    std::vector<std::int64_t> out;
    for (const auto& item : state["queue"]) out.push_back(item["id"].get<std::int64_t>());
    return out;
  };
  auto after = run("player_queue_remove_at", R"({"index":0})").json();
  EXPECT_EQ(ids(after), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(after["index"], 1);
  // An index past the end is no error: the answer is the same state as before, with nothing
  // removed.
  auto past_end = run("player_queue_remove_at", R"({"index":7})").json();
  EXPECT_EQ(past_end, after);
}
TEST_F(InlineCommands, ConversationsComeFromTheDaemonWithTheirKeysInOrder) {
  EXPECT_EQ(call_async(app_, "slsk_list_conversations", "{}").error(),
            "Soulseek is not running — connect in Settings first");

  cv::test::RunningFake daemon;
  // The daemon sends username before hasUnAcknowledgedMessages, and the answer below has the keys
  // in alphabetical order. The conversations themselves stay in the daemon's order, zed before
  // amy.
  const std::string document =
      R"([{"username":"zed","hasUnAcknowledgedMessages":true},{"username":"amy"}])";
  ASSERT_EQ(daemon.control("POST", "/control/conversations", document).status, 204);
  slsk::Sidecar sidecar;
  sidecar.client = daemon.client();
  *state_->sidecar.lock() = std::move(sidecar);
  auto ok = call_async(app_, "slsk_list_conversations", "{}");
  ASSERT_TRUE(ok.ok) << ok.body;
  EXPECT_EQ(ok.body, R"([{"hasUnAcknowledgedMessages":true,"username":"zed"},{"username":"amy"}])");
  const auto asked = daemon.take_requests();
  // Exactly one request is expected, so the control call that planted the document must not be in
  // the recorded list.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["target"], "/api/v0/conversations");
  EXPECT_EQ(asked[0]["headers"].value("x-api-key", ""), daemon.client().api_key);

  // From here the fake answers this path with 503, and the error must carry the status, its reason
  // phrase and the body, in that order.
  const Json starting = {
      {"method", "GET"}, {"path", "/api/v0/conversations"}, {"status", 503}, {"body", "starting"}};
  ASSERT_EQ(daemon.control("POST", "/control/override", starting.dump()).status, 204);
  EXPECT_EQ(call_async(app_, "slsk_list_conversations", "{}").error(),
            "slskd api error: 503 Service Unavailable: starting");
  // The state belongs to the fixture and outlives the local fake, so the sidecar is dropped while
  // the server its client points to still exists.
  state_->sidecar.lock()->reset();
}

}  // namespace
}  // namespace corvane::inline_commands_fixture
