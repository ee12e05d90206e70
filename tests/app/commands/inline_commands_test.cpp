// The commands the dispatcher carries out itself, called through invoke_router in-process
// against a real library.db and config.toml in temporary folders.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "commands/call.hpp"
#include "commands/dispatcher.hpp"
#include "cv/base/json.hpp"
#include "cv/base/process.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/player/engine/null_output.hpp"
#include "daemon/sidecar.hpp"
#include "fakes/running_fake.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "host/save_dialog_paths.hpp"
#include "library/library_import_commands.hpp"
#include "online/lastfm_session.hpp"
#include "organize/organize_change.hpp"
#include "player/player_setup.hpp"
#include "playlists/playlist_commands.hpp"
#include "state/app_state.hpp"
#include "support/scoped_home.hpp"
#include "support/temp_dir.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {
namespace {

namespace db = cv::core::db;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using organize::OrganizeChange;

using command_fixture::Answer;
using command_fixture::AnswerSink;
using command_fixture::call;
using command_fixture::call_async;
using cv::test::ScopedHome;

class InlineCommands : public command_fixture::CommandFixture {
 protected:
  InlineCommands() { save_dialog::forget_all(); }
  // The watcher's thread holds the application; stopping it lets the state go.
  ~InlineCommands() override { stop_folder_watcher(*state_->watcher.lock()); }

  std::int64_t add_track(std::string path, std::string title,
                         std::optional<std::string> artist = {}, std::int64_t duration_ms = 1000,
                         std::optional<std::string> album_artist = {}) {
    db::NewTrack t;
    t.path = std::move(path);
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.album_artist = std::move(album_artist);
    t.album = "Album";
    t.format = "FLAC";
    t.duration_ms = duration_ms;
    auto id = db::upsert_track(*state_->library.lock(), t);
    EXPECT_TRUE(id) << id.error().chain();
    return id.value_or(0);
  }
  std::int64_t new_playlist(std::string_view name) {
    auto id = db::insert_playlist(*state_->library.lock(), name);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  std::vector<std::int64_t> playlist_ids(std::int64_t playlist) {
    auto tracks = db::load_playlist_tracks(*state_->library.lock(), playlist, 1000);
    EXPECT_TRUE(tracks);
    std::vector<std::int64_t> ids;
    for (const auto& t : tracks.value_or(std::vector<db::Track>{})) ids.push_back(t.id);
    return ids;
  }
  std::string track_path(std::int64_t id) {
    auto t = db::track_by_id(*state_->library.lock(), id);
    return t && *t ? (*t)->path : std::string("<none>");
  }
};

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
  EXPECT_EQ(run("bulk_delete_from_library", R"({"trackIds":[1,2.0]})")
                .error()
                .rfind("invalid args `trackIds` for command `bulk_delete_from_library`: ", 0),
            0u);
}

TEST_F(InlineCommands, LibraryListsOfAnEmptyLibrary) {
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

  sql("UPDATE tracks SET moved = 1");
  EXPECT_EQ(run("downloads_clear_moved").body, "2");
  EXPECT_EQ(run("downloads_clear_moved").body, "0");
}

TEST_F(InlineCommands, DatabaseFailuresAnswerTheOutermostContext) {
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

TEST_F(InlineCommands, BulkAddKeepsPresentTracksAndCountsEveryId) {
  auto p = new_playlist("Mix");
  auto a = add_track("/m/a.flac", "A");
  auto b = add_track("/m/b.flac", "B");
  auto c = add_track("/m/c.flac", "C");
  auto ids = [](std::initializer_list<std::int64_t> v) {
    std::string out = "[";
    for (auto id : v) out += (out.size() > 1 ? "," : "") + std::to_string(id);
    return out + "]";
  };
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
  EXPECT_EQ(run("bulk_delete_from_library", R"({"trackIds":[9998,9999]})").body, "2");
  EXPECT_EQ(run("get_stats").json()["track_count"], 2);
  EXPECT_EQ(run("bulk_delete_from_library", "{\"trackIds\":[" + std::to_string(a) + ",9999]}").body,
            "2");
  EXPECT_EQ(track_path(a), "<none>");
  EXPECT_EQ(track_path(b), "/m/b.flac");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(events_->take().empty());
}

TEST(ExtendedM3u, LinesAndRounding) {
  auto track = [](std::uint64_t ms, std::optional<std::string> artist, std::string title,
                  std::string path) {
    db::Track t;
    t.duration_ms = ms;
    t.artist = std::move(artist);
    t.title = std::move(title);
    t.path = std::move(path);
    return t;
  };
  struct Case {
    db::Track track;
    const char* lines;
  } cases[] = {
      {track(2500, std::nullopt, "Title", "/m/a.flac"), "#EXTINF:2,Unknown - Title\n/m/a.flac\n"},
      {track(3500, "A", "T", "/m/b.mp3"), "#EXTINF:4,A - T\n/m/b.mp3\n"},
      {track(500, "A", "T", "p"), "#EXTINF:0,A - T\np\n"},
      {track(1499, "A", "T", "p"), "#EXTINF:1,A - T\np\n"},
      {track(1501, "A", "T", "p"), "#EXTINF:2,A - T\np\n"},
      {track(0, "", "", "p"), "#EXTINF:0, - \np\n"},
      // Line breaks would start a line of their own.
      {track(1000, "Ba\r\nnd", "Ti\ntle\r", "/m/c.flac"),
       "#EXTINF:1,Ba  nd - Ti tle \n/m/c.flac\n"},
      {track(1000, "Ünï", "a,b - c", "/m/ü #1.flac"), "#EXTINF:1,Ünï - a,b - c\n/m/ü #1.flac\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extended_m3u_text({c.track}), std::string("#EXTM3U\n") + c.lines);
  EXPECT_EQ(extended_m3u_text({}), "#EXTM3U\n");
}

TEST_F(InlineCommands, ExportWritesOnlyToAPathTheSaveDialogGave) {
  auto p = new_playlist("Road");
  auto a = add_track("/m/a.flac", "Alpha", std::nullopt, 2500);
  auto b = add_track("/m/b.flac", "Beta", "Band", 3500);
  ASSERT_TRUE(db::insert_playlist_track(*state_->library.lock(), p, b));
  ASSERT_TRUE(db::insert_playlist_track(*state_->library.lock(), p, a));
  auto empty = new_playlist("Empty");
  auto args = [](std::int64_t id, const fs::path& dest) {
    return "{\"playlistId\":" + std::to_string(id) + ",\"dest\":" + cv::json::quote(dest.string()) +
           "}";
  };

  fs::path dest = home_ / "road.m3u8";
  EXPECT_EQ(run("export_playlist_m3u", args(p, dest)).error(),
            "export path was not chosen in the save dialog");
  EXPECT_FALSE(fs::exists(dest));

  save_dialog::record_answer(cv::json::quote(dest.string()));
  EXPECT_EQ(run("export_playlist_m3u", args(p, dest)).body, "2");
  EXPECT_EQ(cv::test::read_file(dest),
            "#EXTM3U\n#EXTINF:4,Band - Beta\n/m/b.flac\n#EXTINF:2,Unknown - Alpha\n/m/a.flac\n");
  // The whole content is replaced.
  EXPECT_EQ(run("export_playlist_m3u", args(empty, dest)).body, "0");
  EXPECT_EQ(cv::test::read_file(dest), "#EXTM3U\n");

  // A different spelling of the same file was not chosen.
  EXPECT_FALSE(run("export_playlist_m3u", args(p, home_ / "." / "road.m3u8")).ok);
  save_dialog::record_answer("null");
  EXPECT_FALSE(run("export_playlist_m3u", args(p, "null")).ok);

  EXPECT_EQ(run("export_playlist_m3u", args(4242, dest)).error(), "playlist 4242 not found");
  fs::path folder = home_ / "folder.m3u";
  fs::create_directories(folder);
  save_dialog::record_path(folder.string());
  EXPECT_EQ(run("export_playlist_m3u", args(p, folder)).error(), "Is a directory (os error 21)");
  fs::path nowhere = home_ / "missing/x.m3u";
  save_dialog::record_path(nowhere.string());
  EXPECT_EQ(run("export_playlist_m3u", args(p, nowhere)).error(),
            "No such file or directory (os error 2)");
}

TEST_F(InlineCommands, BackupWritesOnlyToAPathTheSaveDialogGave) {
  auto args = [](const std::string& dest) { return "{\"dest\":" + cv::json::quote(dest) + "}"; };
  const std::string dest = (home_ / "copy.db").string();
  EXPECT_EQ(run("backup_database", args(dest)).error(),
            "backup path was not chosen in the save dialog");
  EXPECT_FALSE(fs::exists(dest));

  save_dialog::record_path(dest);
  EXPECT_EQ(run("backup_database", args(dest)).json(), dest);
  EXPECT_TRUE(fs::exists(dest));

  // A failure names the step and the file; SQLite's own words stay out of the answer.
  const std::string nowhere = (home_ / "missing/copy.db").string();
  save_dialog::record_path(nowhere);
  EXPECT_EQ(run("backup_database", args(nowhere)).error(), "opening backup " + nowhere);
  // Even when chosen, a NUL would cut the name short: another file would be written.
  const std::string cut = (home_ / "cut.db").string();
  const std::string with_nul = cut + std::string(1, '\0') + ".bak";
  save_dialog::record_path(with_nul);
  EXPECT_EQ(run("backup_database", args(with_nul)).error(), "backup path contains a NUL character");
  EXPECT_FALSE(fs::exists(cut));
}

std::string preview_args(std::string_view pattern) {
  return "{\"pattern\":" + cv::json::quote(pattern) + "}";
}

TEST_F(InlineCommands, OrganizePreviewPlansAgainstTheFirstContainingFolder) {
  struct Case {
    const char* what;
    std::vector<fs::path> folders;
    std::string track;
    std::string to;
    std::optional<std::string> error;
  } cases[] = {
      {"first folder in order that contains it",
       {"/m", "/music"},
       "/music/x/t.flac",
       "/music/Band/Album/00 - T.flac",
       std::nullopt},
      {"the outer folder comes first",
       {"/music", "/music/rock"},
       "/music/rock/t.flac",
       "/music/Band/Album/00 - T.flac",
       std::nullopt},
      {"a folder with a trailing slash",
       {"/music/"},
       "/music/t.flac",
       "/music/Band/Album/00 - T.flac",
       std::nullopt},
      {"a name prefix is no folder",
       {"/m/a"},
       "/m/ab/t.flac",
       "",
       "outside the configured music folders"},
      {"no folders", {}, "/m/t.flac", "", "outside the configured music folders"},
      {"already at its target",
       {"/m"},
       "/m/Band/Album/00 - T.flac",
       "/m/Band/Album/00 - T.flac",
       "already in place"},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM tracks");
    auto id = add_track(c.track, "T", std::nullopt, 1000, "Band");
    state_->config.lock()->music_folders = c.folders;
    auto a = run("organize_preview", preview_args("%albumartist%/%album%/%track% - %title%"));
    ASSERT_TRUE(a.ok) << c.what << ": " << a.body;
    Json want = {{"track_id", id}, {"from", c.track}, {"to", c.to}, {"error", nullptr}};
    if (c.error) want["error"] = *c.error;
    EXPECT_EQ(a.json(), Json::array({want})) << c.what;
  }
}

TEST_F(InlineCommands, OrganizePreviewConflictsAndTargetsOutsideTheFolder) {
  state_->config.lock()->music_folders = {"/m"};
  // Read in title, then artist order: "Same" by A before "Same" by B.
  auto b = add_track("/m/2.flac", "Same", "B", 1000, "X");
  auto a = add_track("/m/1.flac", "Same", "A", 1000, "X");
  auto in_place = add_track("/m/X/Album/00 - Same.flac", "Same", "C", 1000, "X");
  auto plan =
      run("organize_preview", preview_args("%albumartist%/%album%/%track% - %title%")).json();
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0]["track_id"], a);
  EXPECT_TRUE(plan[0]["error"].is_null());
  EXPECT_EQ(plan[0]["to"], "/m/X/Album/00 - Same.flac");
  EXPECT_EQ(plan[1]["track_id"], b);
  EXPECT_EQ(plan[1]["error"], "conflicts with track " + std::to_string(a));
  // A track already in place claims nothing, and the later claim by another is kept.
  EXPECT_EQ(plan[2]["track_id"], in_place);
  EXPECT_EQ(plan[2]["error"], "already in place");

  // A pattern may not climb out of the music folder.
  auto out = run("organize_preview", preview_args("../../%title%")).json();
  ASSERT_EQ(out.size(), 3u);
  for (const auto& e : out) {
    EXPECT_EQ(e["to"], "");
    EXPECT_EQ(e["error"], "outside the configured music folders");
  }
  EXPECT_TRUE(events_->take().empty());
}

class OrganizeUndo : public InlineCommands {
 protected:
  // A performed move in undo form: the file now at `now`, formerly at `before`.
  OrganizeChange moved(std::int64_t id, const fs::path& now, const fs::path& before,
                       bool create = true) {
    if (create) cv::test::write_file(now, "audio " + std::to_string(id));
    sql("UPDATE tracks SET path = '" + now.string() + "' WHERE id = " + std::to_string(id));
    return {id, now.string(), before.string(), std::nullopt};
  }
  std::vector<OrganizeChange> journal() { return state_->organize_journal.lock()->moves; }
  bool library_changed() {
    auto events = events_->take();
    return events.size() == 1 &&
           events[0] == std::pair<std::string, std::string>("library://changed", "null");
  }
};

TEST_F(OrganizeUndo, EmptyJournalAnswersZeroAndAnnounces) {
  EXPECT_EQ(run("organize_undo").body, "0");
  EXPECT_TRUE(library_changed());
}

TEST_F(OrganizeUndo, MovesBackAndSkipsWhatItCannotUndoYet) {
  auto a = add_track("/x/a", "A");
  auto b = add_track("/x/b", "B");
  auto c = add_track("/x/c", "C");
  auto d = add_track("/x/d", "D");
  fs::path root = home_.path();
  auto back_a = moved(a, root / "new/a.flac", root / "old/deep/a.flac");
  auto taken_b = moved(b, root / "new/b.flac", root / "old/b.flac");
  cv::test::write_file(root / "old/b.flac", "another file");
  auto gone_c = moved(c, root / "new/c.flac", root / "old/c.flac", false);
  auto planned_d = OrganizeChange{d, "/x/d", "", std::nullopt};
  state_->organize_journal.lock()->moves = {back_a, taken_b, gone_c, planned_d};

  EXPECT_EQ(run("organize_undo").body, "1");
  EXPECT_TRUE(library_changed());
  EXPECT_EQ(cv::test::read_file(root / "old/deep/a.flac"), "audio " + std::to_string(a));
  EXPECT_FALSE(fs::exists(root / "new/a.flac"));
  EXPECT_EQ(track_path(a), (root / "old/deep/a.flac").string());
  EXPECT_EQ(cv::test::read_file(root / "old/b.flac"), "another file");
  EXPECT_EQ(track_path(b), (root / "new/b.flac").string());
  // What could not be undone stays in the journal for a later try.
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{taken_b, gone_c}));

  // Nothing changed in between: the second run moves nothing.
  EXPECT_EQ(run("organize_undo").body, "0");
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{taken_b, gone_c}));
  // Once the former place is free again, it is undone.
  fs::remove(root / "old/b.flac");
  EXPECT_EQ(run("organize_undo").body, "1");
  EXPECT_EQ(track_path(b), (root / "old/b.flac").string());
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{gone_c}));
}

TEST_F(OrganizeUndo, AFailureKeepsTheRestInTheJournal) {
  auto a = add_track("/x/a", "A");
  auto b = add_track("/x/b", "B");
  auto c = add_track("/x/c", "C");
  fs::path root = home_.path();
  cv::test::write_file(root / "blocker", "a file where a folder should be");
  auto first = moved(a, root / "new/a.flac", root / "old/a.flac");
  auto blocked = moved(b, root / "new/b.flac", root / "blocker/b.flac");
  auto after = moved(c, root / "new/c.flac", root / "old/c.flac");
  state_->organize_journal.lock()->moves = {first, blocked, after};

  EXPECT_EQ(run("organize_undo").error(),
            "create " + (root / "blocker").string() + ": Not a directory (os error 20)");
  EXPECT_TRUE(events_->take().empty());
  EXPECT_EQ(track_path(a), (root / "old/a.flac").string());
  EXPECT_TRUE(fs::exists(root / "new/c.flac"));
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{blocked, after}));
}

TEST_F(OrganizeUndo, AFailedPathUpdatePutsTheFileBackAndKeepsItsEntry) {
  auto a = add_track("/x/a", "A");
  fs::path root = home_.path();
  auto entry = moved(a, root / "new/a.flac", root / "old/a.flac");
  auto later = OrganizeChange{a + 1, (root / "new/z.flac").string(), (root / "old/z.flac").string(),
                              std::nullopt};
  cv::test::write_file(root / "new/z.flac", "z");
  state_->organize_journal.lock()->moves = {entry, later};
  sql("CREATE TRIGGER no_path_updates BEFORE UPDATE OF path ON tracks BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");

  EXPECT_EQ(run("organize_undo").error(), "updating track path");
  // The row still names new/a.flac, so the file goes back there and can be undone later.
  EXPECT_TRUE(fs::exists(root / "new/a.flac"));
  EXPECT_FALSE(fs::exists(root / "old/a.flac"));
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{entry, later}));
}

TEST_F(InlineCommands, SettingsCommandsSaveTheWholeRecord) {
  fs::path file = home_ / "config/Corvane/config.toml";
  EXPECT_EQ(run("set_music_folders", R"({"folders":["/b","/a","/b","/does/not/exist"]})").body,
            "null");
  EXPECT_EQ(state_->config.lock()->music_folders,
            (std::vector<fs::path>{"/b", "/a", "/b", "/does/not/exist"}));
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
  EXPECT_EQ(a.error().rfind("creating ", 0), 0u) << a.error();
  EXPECT_EQ(state_->config.lock()->music_folders, (std::vector<fs::path>{"/new"}));
  EXPECT_FALSE(state_->watcher.lock()->has_value());

  auto b = run("lastfm_set_api_credentials", R"({"apiKey":"k","apiSecret":"s"})");
  EXPECT_EQ(b.error(), a.error());
  EXPECT_EQ(state_->config.lock()->lastfm.api_key, "k");
}

TEST_F(InlineCommands, SetMusicFoldersRestartsTheWatcherOverTheNewFolders) {
  fs::path music = home_ / "music";
  fs::create_directories(music);
  EXPECT_EQ(
      run("set_music_folders", "{\"folders\":[" + cv::json::quote(music.string()) + "]}").body,
      "null");
  EXPECT_TRUE(state_->watcher.lock()->has_value());
  EXPECT_EQ(run("set_music_folders", R"({"folders":[]})").body, "null");
  EXPECT_FALSE(state_->watcher.lock()->has_value());
}

TEST_F(InlineCommands, QueueRemoveAtKeepsTheCurrentEntry) {
  {
    auto player = state_->player.lock();
    for (int i = 1; i <= 3; ++i) {
      cv::player::QueueItem item;
      item.id = i;
      item.path = "/m/" + std::to_string(i) + ".flac";
      item.title = "T" + std::to_string(i);
      player->queue().append(std::move(item));
    }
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
  auto past_end = run("player_queue_remove_at", R"({"index":7})").json();
  EXPECT_EQ(past_end, after);
}

// The export through the harness: the console shell records the save dialog's answer.
TEST(InlineCommandsHarness, ExportAfterTheSaveDialog) {
  cv::test::TempDir home;
  {
    auto conn = db::open_database(home / "data/Corvane/library.db");
    ASSERT_TRUE(conn) << conn.error().chain();
    ASSERT_TRUE(db::insert_playlist(*conn, "Empty"));
  }
  fs::path chosen = home / "mix.m3u";
  fs::path other = home / "other.m3u";
  auto export_line = [](int id, const fs::path& dest) {
    return "{\"id\":" + std::to_string(id) +
           R"(,"cmd":"export_playlist_m3u","args":{"playlistId":1,"dest":)" +
           cv::json::quote(dest.string()) + "}}\n";
  };
  // A dialog answer is recorded before the next line is read, so only later calls may use it.
  std::string input =
      export_line(1, other) +
      R"({"id":2,"cmd":"plugin:dialog|save","args":{"options":{"title":"Export playlist"}}})"
      "\n" +
      export_line(3, chosen) + export_line(4, other);
  cv::proc::Options opts;
  opts.env = {{"HOME", home.path().string()},
              {"XDG_CONFIG_HOME", (home / "config").string()},
              {"XDG_DATA_HOME", (home / "data").string()},
              {"CORVANE_HARNESS_DIALOGS", "{\"save\":" + cv::json::quote(chosen.string()) + "}"}};
  auto out = cv::proc::run({std::string(CV_TEST_BIN_DIR) + "/corvane-harness"}, input, opts);
  ASSERT_TRUE(out) << out.error().chain();
  std::map<int, Json> replies;
  std::istringstream lines(out->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    Json j = Json::parse(line);
    if (j.contains("id") && j["id"].is_number()) replies[j["id"].get<int>()] = j;
  }
  EXPECT_EQ(replies[1]["error"], "export path was not chosen in the save dialog");
  EXPECT_EQ(replies[2]["result"], chosen.string());
  EXPECT_EQ(replies[3]["result"], 0);
  EXPECT_EQ(replies[4]["error"], "export path was not chosen in the save dialog");
  EXPECT_EQ(cv::test::read_file(chosen), "#EXTM3U\n");
  EXPECT_FALSE(fs::exists(other));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST_F(InlineCommands, ConversationsComeFromTheDaemonWithTheirKeysInOrder) {
  EXPECT_EQ(call_async(app_, "slsk_list_conversations", "{}").error(),
            "Soulseek is not running — connect in Settings first");

  cv::test::RunningFake daemon;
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
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["target"], "/api/v0/conversations");
  EXPECT_EQ(asked[0]["headers"].value("x-api-key", ""), daemon.client().api_key);

  const Json starting = {
      {"method", "GET"}, {"path", "/api/v0/conversations"}, {"status", 503}, {"body", "starting"}};
  ASSERT_EQ(daemon.control("POST", "/control/override", starting.dump()).status, 204);
  EXPECT_EQ(call_async(app_, "slsk_list_conversations", "{}").error(),
            "slskd api error: 503 Service Unavailable: starting");
  state_->sidecar.lock()->reset();
}

// The import commands, called straight on their handlers (they run where they are called).
template <class Handler>
Answer run_handler(const AppHandle& app, Handler handler, std::string text) {
  Answer answer;
  Reply reply(std::make_unique<AnswerSink>(answer));
  respond_answer(reply, handler(*app_state(app), PathArgs{std::move(text)}));
  return answer;
}

TEST_F(InlineCommands, M3uExportThenImportRoundTrips) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  fs::path music = home_ / "music";
  fs::create_directories(music / "sub");
  fs::path a = cv::test::make_audio_file(
      music / "sub", "a", {.tags = {{"title", "Song A"}, {"artist", "Ann"}, {"album", "Al"}}});
  fs::path b = cv::test::make_audio_file(music, "b", {.tags = {{"title", "Song B"}}});
  cv::test::write_file(music / "cover.png", "\x89PNG not audio");
  fs::path list = music / "Road Trip.m3u8";
  cv::test::write_file(list,
                       "#EXTM3U\r\n#EXTINF:1,Ann - Song A\r\n sub/a.flac \r\n"
                       "missing.flac\n#EXTINF:1,x\n" +
                           b.string() + "\nsub/../sub/a.flac\n" +
                           std::string("bad\0name.flac\n", 14));
  Answer imported = run_handler(app_, import_playlist_m3u, list.string());
  ASSERT_TRUE(imported.ok) << imported.body;
  Json r = imported.json();
  EXPECT_EQ(r[1], 3);  // a, b, and a again under another spelling of its path
  EXPECT_EQ(r[2], 2) << imported.body;
  auto ids = playlist_ids(r[0].get<std::int64_t>());
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(track_path(ids[0]), (music / "sub/a.flac").string());
  EXPECT_EQ(track_path(ids[1]), b.string());

  fs::path dest = home_ / "out.m3u";
  save_dialog::record_path(dest.string());
  EXPECT_EQ(run("export_playlist_m3u", R"({"playlistId":)" + std::to_string(r[0].get<int>()) +
                                           R"(,"dest":)" + Json(dest.string()).dump() + "}")
                .body,
            "2");
  std::string text = cv::test::read_file(dest);
  EXPECT_TRUE(text.starts_with("#EXTM3U\n#EXTINF:1,Ann - Song A\n" +
                               (music / "sub/a.flac").string() + "\n#EXTINF:1,Unknown - Song B\n"))
      << text;
  // Importing the export finds the same rows again.
  Answer again = run_handler(app_, import_playlist_m3u, dest.string());
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(playlist_ids(again.json()[0].get<std::int64_t>()), ids);
  EXPECT_EQ(again.json()[2], 0);

  cv::test::write_file(music / "pic.m3u", "cover.png\n");
  EXPECT_TRUE(run_handler(app_, import_playlist_m3u, (music / "pic.m3u").string())
                  .error()
                  .starts_with((music / "cover.png").string() + ": "));
  // Not UTF-8: read in the Windows code page, where it names a file that is not there.
  cv::test::write_file(music / "bad.m3u", "a\xff\n");
  Answer latin = run_handler(app_, import_playlist_m3u, (music / "bad.m3u").string());
  ASSERT_TRUE(latin.ok) << latin.body;
  EXPECT_EQ(latin.json()[1], 0);
  EXPECT_EQ(latin.json()[2], 1);
}

TEST_F(InlineCommands, M3uImportRefusesPipesWithoutReadingThem) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  // Reading a pipe waits for a writer that never comes.
  fs::path music = home_ / "music";
  fs::create_directories(music);
  fs::path a = cv::test::make_audio_file(music, "a", {});
  const fs::path pipe = music / "pipe.flac";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path list_pipe = music / "list.m3u";
  ASSERT_EQ(::mkfifo(list_pipe.c_str(), 0600), 0);
  auto playlists = [&] { return db::fetch_playlists(*state_->library.lock())->size(); };

  EXPECT_EQ(run_handler(app_, import_playlist_m3u, list_pipe.string()).error(),
            list_pipe.string() + ": not a regular file");
  EXPECT_EQ(playlists(), 0u);

  cv::test::write_file(music / "entries.m3u", "a.flac\npipe.flac\n");
  EXPECT_EQ(run_handler(app_, import_playlist_m3u, (music / "entries.m3u").string()).error(),
            pipe.string() + ": not a regular file");
  ASSERT_EQ(playlists(), 1u);  // the lines before it stay imported
  const auto made = db::fetch_playlists(*state_->library.lock())->front().id;
  ASSERT_EQ(playlist_ids(made).size(), 1u);
  EXPECT_EQ(track_path(playlist_ids(made)[0]), a.string());
}

TEST_F(InlineCommands, ItunesImportReadsTracksAndPlaylists) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  fs::path music = home_ / "My Music";
  fs::create_directories(music);
  fs::path a = cv::test::make_audio_file(music, "a", {.tags = {{"title", "A"}, {"album", "Al"}}});
  cv::test::write_file(music / "notes.txt", "text");
  // Already in the library with a cover and a device: both are kept.
  add_track(a.string(), "old");
  sql("UPDATE tracks SET art_path = '/art/x.jpg', device_id = 'dev1'");
  std::string loc =
      "file://" + music.string().replace(music.string().find("My Music"), 8, "My%20Music");
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
    <key>Tracks</key><dict>
      <key>1</key><dict><key>Location</key><string>)" +
                    loc + R"(/a.flac</string></dict>
      <key>2</key><dict><key>Location</key><string>)" +
                    loc + R"(/notes.txt</string></dict>
      <key>3</key><dict><key>Name</key><string>no location</string></dict>
      <key>0042</key><dict><key>Location</key><string>)" +
                    loc + R"(/a.flac</string></dict>
    </dict>
    <key>Playlists</key><array>
      <dict><key>Name</key><string>Library</string><key>Distinguished Kind</key><integer>4</integer></dict>
      <dict><key>Name</key><string>Mix</string><key>Playlist Items</key><array>
        <dict><key>Track ID</key><integer>1</integer></dict><dict><key>Track ID</key><integer>42</integer></dict>
      </array></dict>
      <dict><key>Name</key><string>Skipped only</string><key>Playlist Items</key><array>
        <dict><key>Track ID</key><integer>2</integer></dict></array></dict>
    </array></dict></plist>)";
  cv::test::write_file(home_ / "Library.xml", xml);
  Answer r = run_handler(app_, import_itunes_xml, (home_ / "Library.xml").string());
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "[2,1,2]");
  auto t = db::track_by_path(*state_->library.lock(), a.string());
  ASSERT_TRUE(t && *t);
  EXPECT_EQ((*t)->title, "A");
  EXPECT_EQ((*t)->art_path, "/art/x.jpg");
  EXPECT_EQ((*t)->device_id, "dev1");
  EXPECT_EQ(run_handler(app_, import_itunes_xml, (home_ / "none.xml").string()).error(),
            "parsing XML: No such file or directory (os error 2)");
}

TEST_F(InlineCommands, ReadArtServesOnlyKnownArtwork) {
  fs::path cache = home_ / "data/Corvane/artwork";
  cv::test::write_file(cache / "a.png", "\x89PNG\r\n\x1a\n");
  cv::test::write_file(home_ / "elsewhere/b.png", "\x89PNG\r\n\x1a\n");
  cv::test::write_file(home_ / "elsewhere/c.png", "\x89PNG\r\n\x1a\n");
  sql("UPDATE tracks SET art_path = NULL");
  add_track("/m/x.flac", "X");
  sql("UPDATE tracks SET art_path = '" + (home_ / "elsewhere/c.png").string() + "'");
  struct Case {
    fs::path path;
    bool served;
  };
  for (const Case& c : {Case{cache / "a.png", true}, Case{home_ / "elsewhere/b.png", false},
                        Case{home_ / "elsewhere/c.png", true},
                        Case{cache / ".." / ".." / ".." / "elsewhere/b.png", false},
                        Case{cache / "none.png", false}}) {
    Answer a = run("read_art", R"({"path":)" + Json(c.path.string()).dump() + "}");
    ASSERT_TRUE(a.ok) << c.path;
    EXPECT_EQ(a.body.starts_with("\"data:image/png;base64,"), c.served) << c.path << a.body;
    if (!c.served) {
      EXPECT_EQ(a.body, "null") << c.path;
    }
  }
}

}  // namespace
}  // namespace corvane
