// The tag editor, renames and the MusicBrainz apply, called through invoke_router
// in-process against real audio files, a real library.db and temporary folders.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/listeners.hpp"
#include "command_fixture.hpp"
#include "commands/dispatcher.hpp"
#include "core-library/library_fixtures.hpp"
#include "cv/base/json.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/import.hpp"
#include "cv/core/library/scanner.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "cv/player/engine/null_output.hpp"
#include "online/artist_credit.hpp"
#include "player/player_setup.hpp"
#include "state/app_state.hpp"
#include "support/eventually.hpp"
#include "support/scoped_home.hpp"
#include "support/temp_dir.hpp"
#include "tags/rename_reimport.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {
namespace {

namespace db = cv::core::db;
namespace lib = cv::core::library;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using command_fixture::Answer;
using command_fixture::AnswerSink;

// Stands in for the shell and keeps each event the commands emit, in order and with its payload.
// Events may come from another thread than the test's, so a mutex guards the list and a condition
// variable wakes a waiting test.
class EventLog final : public ShellPort {
 public:
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
    changed_.notify_all();
  }
  // Waits for the n-th "library://changed" since the start; the bound only stops a hang.
  bool wait_library_changed(std::size_t n) {
    // The condition is tested before the first sleep, so an event that came earlier ends the wait
    // at once. Events are never taken out of the log, hence n is a running total: a test that
    // waits after each of its saves passes 1, then 2, and so on.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return count() >= n; });
  }
  // Does not wait: it tells how many have arrived by now. A test that compares it right after a
  // command therefore also shows that the event was sent before the answer.
  std::size_t library_changed() {
    std::lock_guard lock(mutex_);
    return count();
  }

 private:
  // The caller must hold mutex_. Taking it here would lock it twice on one thread, because
  // wait_library_changed runs this count as its condition with the lock held, and std::mutex does
  // not allow that. Only events whose payload is the JSON text "null" count.
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& [name, payload] : events_)
      if (name == "library://changed" && payload == "null") ++n;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
};

using cv::test::ScopedHome;

// Gives each test its own home folder, database, music folder and application state. Commands go
// in through the router; the helpers then read the row and the file separately, so a test can tell
// which of the two a command changed.
class TagCommands : public ::testing::Test {
 protected:
  TagCommands() : scoped_(home_.path()) {
    auto conn = db::open_database(home_ / "data/Corvane/library.db");
    EXPECT_TRUE(conn) << conn.error().chain();
    // The null output lets the state have a real player controller without a sound device.
    PlayerParts player = make_player(std::make_shared<cv::player::PacedNullBackend>());
    auto config = cv::core::config::app_config_default();
    // The album rename refuses to rename a configured music folder itself; the "Root" case in
    // AlbumFolderRenameRefusals depends on this entry.
    config.music_folders = {music_};
    state_ = std::make_shared<AppState>(std::move(config), std::move(*conn),
                                        std::move(player.controller));
    add_listeners(*state_);
    // The handle emits into events_, which is how the tests see what the commands announce.
    app_ = AppHandle(events_, nullptr);
    app_.manage(state_);
  }
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without ffmpeg reports
    // skipped tests and not failed ones.
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  }

  // Calls one command through the router. The arguments are written out as text and parsed again,
  // so the command gets a payload made from JSON text. The reply fills the local answer and must
  // have come when the router returns, so this helper suits only commands that answer before that.
  Answer run(std::string name, const Json& args) {
    Answer answer;
    Invocation inv;
    inv.name = std::move(name);
    auto value = cv::json::parse_strict(args.dump());
    inv.payload = Payload::from_json(std::move(*value));
    inv.app = app_;
    inv.reply = Reply(std::make_unique<AnswerSink>(answer));
    EXPECT_TRUE(invoke_router(inv));
    EXPECT_TRUE(answer.answered);
    return answer;
  }

  // A real file under the music folder, imported so its row holds its tags.
  std::int64_t add_file(const std::string& rel,
                        std::vector<std::pair<std::string, std::string>> tags,
                        const std::string& format = "flac") {
    const fs::path p = cv::test::copy_of({.format = format, .tags = std::move(tags)}, music_ / rel);
    // The library stays locked until the function returns, so a caller must not hold the lock when
    // it adds a file.
    auto conn = state_->library.lock();
    lib::ImportContext ctx{*conn, home_ / "art"};
    auto r = lib::import_file(ctx, p);
    EXPECT_TRUE(r) << r.error().chain();
    // The row is found again by its path to get the id the commands take. If that fails, the test
    // is marked failed and 0 is returned, since EXPECT does not stop it.
    auto row = db::track_by_path(*conn, p.native());
    EXPECT_TRUE(row && *row);
    return row && *row ? (**row).id : 0;
  }
  // Reads the row anew on each call, so after a rename it gives the new path. It takes the library
  // lock itself; code that already holds the lock must ask the database directly.
  db::Track row(std::int64_t id) {
    auto t = db::track_by_id(*state_->library.lock(), id);
    EXPECT_TRUE(t && *t);
    return t && *t ? **t : db::Track{};
  }
  // Reads the tags from the file and not from the library, which shows a write even where the row
  // has not followed yet.
  lib::FileTags tags(const fs::path& p) {
    auto t = lib::read_file_tags(p);
    EXPECT_TRUE(t) << t.error().chain();
    return t ? *t : lib::FileTags{};
  }
  // Matches title and artist together, because two albums may share a title, as "Same" by "Me" and
  // "Same" by "You" do in one test.
  std::int64_t album_id(const std::string& title, const std::string& artist) {
    auto albums = db::fetch_albums(*state_->library.lock());
    for (const auto& a : albums.value_or(std::vector<db::Album>{}))
      if (a.title == title && a.artist == artist) return a.id;
    ADD_FAILURE() << "no album " << title;
    return 0;
  }
  std::int64_t artist_id(const std::string& name) {
    auto artists = db::fetch_artists(*state_->library.lock());
    for (const auto& a : artists.value_or(std::vector<db::Artist>{}))
      if (a.name == name) return a.id;
    ADD_FAILURE() << "no artist " << name;
    return 0;
  }

  // Declared first because music_ and scoped_ are built from it. Members are destroyed in reverse
  // order, so the handle and the state go before the temporary folder does.
  cv::test::TempDir home_;
  fs::path music_ = home_ / "music";
  ScopedHome scoped_;
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
  std::shared_ptr<AppState> state_;
  AppHandle app_;
};

TEST_F(TagCommands, MissingTracksAndBadArgumentsAnswerTheirTexts) {
  // A track that exists, so the cases using its id can fail only on their other arguments. The id
  // 999 belongs to no row.
  const std::int64_t id = add_file("a/01.flac", {{"title", "Song"}});
  const struct {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"tag_editor_load", {{"trackId", 999}}, "track not found"},
      {"tag_editor_save", {{"trackId", 999}, {"fields", Json::object()}}, "track not found"},
      {"lyrics_get", {{"trackId", 999}}, "track not found"},
      {"tag_editor_save", {{"trackId", id}}, "command tag_editor_save missing required key fields"},
      {"track_rename", {{"trackId", 999}, {"newName", "x"}, {"mode", "both"}}, "track not found"},
      {"track_rename", {{"trackId", id}, {"newName", " \t "}, {"mode", "both"}}, "name is empty"},
      {"album_rename", {{"albumId", 1}, {"newName", "  "}, {"mode", "both"}}, "name is empty"},
      {"artist_rename", {{"artistId", 1}, {"newName", ""}}, "name is empty"},
      {"album_rename",
       {{"albumId", 999}, {"newName", "x"}, {"mode", "both"}},
       "album has no tracks"},
      {"artist_rename", {{"artistId", 999}, {"newName", "x"}}, "loading artist"},
  };
  // A name of spaces and tabs, such as " \t ", counts as empty just as "" does.
  for (const auto& c : cases) EXPECT_EQ(run(c.command, c.args).error(), c.error) << c.command;

  // A value of the wrong kind inside the record fails before the file is touched.
  const auto before = fs::last_write_time(row(id).path);
  // Four shapes the record refuses: a negative track number, a year with a fraction, a number
  // where text belongs, and an array of five elements where the record has seven.
  for (const Json& fields : {Json{{"track_no", -1}}, Json{{"year", 1.5}}, Json{{"title", 7}},
                             Json::array({"a", "b", "c", "d", "e"})}) {
    auto a = run("tag_editor_save", {{"trackId", id}, {"fields", fields}});
    EXPECT_FALSE(a.ok) << fields.dump();
    // rfind with position 0 looks only at the start, so this checks the fixed prefix; the rest of
    // the message differs from case to case.
    EXPECT_EQ(a.error().rfind("invalid args `fields` for command `tag_editor_save`: ", 0), 0u)
        << a.error();
  }
  EXPECT_EQ(fs::last_write_time(row(id).path), before);
}

TEST_F(TagCommands, TheEditorLoadsTheFileAndSavesThenReimports) {
  const std::int64_t id =
      add_file("a/01.mp3", {{"title", "Song"}, {"artist", "Someone"}, {"genre", "Jazz"}}, "mp3");
  auto loaded = run("tag_editor_load", {{"trackId", id}});
  ASSERT_TRUE(loaded.ok) << loaded.error();
  EXPECT_EQ(loaded.json()["path"], row(id).path);
  EXPECT_EQ(loaded.json()["title"], "Song");
  EXPECT_EQ(loaded.json()["format"], "MP3");

  // An absent (null) field leaves the item; the array form is the same record.
  const Json forms[] = {{{"title", "New Song"},
                         {"artist", nullptr},
                         {"album", "New Album"},
                         {"track_no", 7},
                         {"year", 1999},
                         {"genre", nullptr}},
                        Json::array({"New Song", nullptr, "New Album", nullptr, 7, 1999, nullptr})};
  // Counts across both forms, because the log's total is never reset: the first save waits for
  // event 1, the second for event 2.
  std::size_t saves = 0;
  // In the array the position picks the field: 7 stands fifth for the track number and 1999 sixth
  // for the year. The fourth element is null, a field the object form leaves out altogether, and
  // both forms must end in the same row.
  for (const Json& fields : forms) {
    auto saved = run("tag_editor_save", {{"trackId", id}, {"fields", fields}});
    ASSERT_TRUE(saved.ok) << saved.error();
    EXPECT_EQ(saved.body, "null");
    // The row is brought up to date by the re-import, so it is read only after the event; reading
    // it straight after the answer could still find the old title.
    ASSERT_TRUE(events_->wait_library_changed(++saves));
    const auto t = row(id);
    EXPECT_EQ(t.title, "New Song");
    // Artist and genre were sent as null, so the values the file began with must still be there.
    EXPECT_EQ(t.artist, "Someone");
    EXPECT_EQ(t.album, "New Album");
    EXPECT_EQ(t.track_no, 7u);
    EXPECT_EQ(t.year, 1999u);
    EXPECT_EQ(t.genre, "Jazz");
  }
}

TEST_F(TagCommands, AGoneFileAnswersWithTheWholeChain) {
  // The row stays while its file is deleted, so both commands find the track and fail only on
  // opening the file. The outer step comes first in the error text, the cause last.
  const std::int64_t id = add_file("a/01.flac", {{"title", "Song"}});
  const std::string path = row(id).path;
  fs::remove(path);
  EXPECT_EQ(
      run("tag_editor_load", {{"trackId", id}}).error().rfind("reading tags: opening " + path, 0),
      0u);
  EXPECT_EQ(run("tag_editor_save", {{"trackId", id}, {"fields", {{"title", "x"}}}}).error(),
            "writing tags: opening " + path + " for writing: No such file or directory");
  // A failed save must not announce a change.
  EXPECT_EQ(events_->library_changed(), 0u);
}

// Two writes in one second that keep the size leave size and time as the first left them;
// the re-import reads the file anyway, so the row ends on the second write.
TEST_F(TagCommands, TheRowFollowsTheLastOfTwoQuickWrites) {
  const std::int64_t id = add_file("q/01.mp3", {{"title", "Start"}, {"artist", "A"}}, "mp3");
  const struct {
    const char* command;
    std::function<Json(const char*)> args;
  } cases[] = {
      {"tag_editor_save",
       [&](const char* title) {
         return Json{{"trackId", id}, {"fields", {{"title", title}}}};
       }},
      {"mb_apply_album",
       [&](const char* title) {
         // The suggested artist is the one the file already has, so the title is all that differs
         // between the two writes.
         return Json{{"changes", Json::array({{{"track_id", id},
                                               {"local_title", "l"},
                                               {"suggested_title", title},
                                               {"local_artist", "A"},
                                               {"suggested_artist", "A"}}})}};
       }},
  };
  // Runs on through both commands: two titles for each of the two make the awaited totals 1 to 4.
  std::size_t changes = 0;
  for (const auto& c : cases) {
    // Both titles have five letters, so swapping one for the other need not change the file's
    // size.
    for (const char* title : {"Alpha", "Bravo"}) {
      auto a = run(c.command, c.args(title));
      ASSERT_TRUE(a.ok) << c.command << ": " << a.error();
      ASSERT_TRUE(events_->wait_library_changed(++changes));
    }
    EXPECT_EQ(row(id).title, "Bravo") << c.command;
  }
}

// On a full disk the save answers the failure and the file keeps its audio and its tags.
TEST_F(TagCommands, ASaveOnAFullDiskAnswersTheFailureAndKeepsTheFile) {
  // 4 << 20 bytes is 4 MiB, a disk small enough to fill quickly. It is mounted inside the music
  // folder so the track on it is imported like the others.
  cv::test::SmallDisk disk(music_ / "full", 4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs is refused here";
  const std::int64_t id = add_file("full/01.mp3", {{"title", "Kept"}}, "mp3");
  const std::string path = row(id).path;
  const std::string bytes = cv::test::read_file(path);
  // Leaves room for a second copy of the file and 4096 bytes more. The title below is 512 * 1024 =
  // 524288 bytes long, so a full copy holding it lacks about 520000 bytes of space.
  ASSERT_TRUE(disk.leave_free(bytes.size() + 4096));
  auto a = run("tag_editor_save",
               {{"trackId", id}, {"fields", {{"title", std::string(512 * 1024, 'x')}}}});
  EXPECT_EQ(a.error().rfind("writing tags: saving tags to " + path + ": ", 0), 0u) << a.error();
  // Compared inside EXPECT_TRUE so that a failure does not print two whole audio files.
  EXPECT_TRUE(cv::test::read_file(path) == bytes);
  EXPECT_EQ(tags(path).title, "Kept");
  EXPECT_EQ(events_->library_changed(), 0u);
}

TEST_F(TagCommands, LyricsComeFromTheRow) {
  const std::int64_t id = add_file("a/01.flac", {{"title", "Song"}});
  EXPECT_EQ(run("lyrics_get", {{"trackId", id}}).body, "null");
  // Set in the database alone, with the file left as it was, so the answer that follows can only
  // have come from the row.
  ASSERT_TRUE(db::set_lyrics(*state_->library.lock(), id, std::string("la la")));
  EXPECT_EQ(run("lyrics_get", {{"trackId", id}}).json(), "la la");
}

TEST_F(TagCommands, MbApplyWritesSuggestionsSkipsMissingRowsAndStopsAtAFailure) {
  const std::int64_t a = add_file("a/01.flac", {{"title", "Old One"}, {"artist", "X"}});
  const std::int64_t b = add_file("a/02.flac", {{"title", "Old Two"}, {"artist", "X"}});
  // Builds a complete entry. The "extra" member is one the command does not know, and it must be
  // accepted and passed over.
  auto change = [](std::int64_t id, const char* title, const char* artist) {
    return Json{{"track_id", id},       {"local_title", "l"},         {"suggested_title", title},
                {"local_artist", "la"}, {"suggested_artist", artist}, {"extra", 1}};
  };
  EXPECT_EQ(run("mb_apply_album", {{"changes", Json::array()}}).body, "0");

  // A malformed entry fails the whole command before any file is written.
  Json bad = change(a, "Never", "Never");
  bad.erase("suggested_artist");
  // The sound entry stands first: if entries were written as they were read, track a would have
  // changed before the bad one was reached.
  auto refused = run("mb_apply_album", {{"changes", Json::array({change(a, "Never", ""), bad})}});
  EXPECT_EQ(
      refused.error(),
      "invalid args `changes` for command `mb_apply_album`: missing field `suggested_artist`");
  EXPECT_EQ(tags(row(a).path).title, "Old One");
  // A member left out is told before another member's wrong value.
  bad["track_id"] = "x";
  EXPECT_EQ(
      run("mb_apply_album", {{"changes", Json::array({bad})}}).error(),
      "invalid args `changes` for command `mb_apply_album`: missing field `suggested_artist`");

  auto applied = run("mb_apply_album",
                     {{"changes", Json::array({change(a, "One", ""), change(999, "Gone", "Gone"),
                                               change(b, "Two", "Y"), change(b, "Two", "Z")})}});
  ASSERT_TRUE(applied.ok) << applied.error();
  // The answer counts entries written, not different tracks: one for a, none for the missing row
  // 999 and two for b make 3. The entries are applied in order, so b ends with the artist "Z".
  EXPECT_EQ(applied.body, "3");
  ASSERT_TRUE(events_->wait_library_changed(1));
  EXPECT_EQ(row(a).title, "One");
  EXPECT_EQ(row(b).title, "Two");
  EXPECT_EQ(row(b).artist, "Z");

  const std::string second = row(b).path;
  // With the second file gone, the command fails only after the first entry has been written.
  fs::remove(second);
  auto failed = run("mb_apply_album",
                    {{"changes", Json::array({change(a, "Again", "A"), change(b, "Lost", "B")})}});
  EXPECT_EQ(failed.error(), "writing tags on " + second + ": opening " + second +
                                " for writing: No such file or directory");
  // What was written before the failure stays in the file; nothing is rolled back.
  EXPECT_EQ(tags(row(a).path).title, "Again");
  EXPECT_EQ(row(a).title, "One");  // no re-import after a failure
}

TEST_F(TagCommands, TrackRenameModes) {
  // "metadata" writes only the tag and "filename" only moves the file. A word that is neither,
  // here "other", is taken as "both".
  const struct {
    const char* mode;
    bool tags;
    bool moved;
  } cases[] = {{"metadata", true, false},
               {"filename", false, true},
               {"both", true, true},
               {"other", true, true}};
  int n = 0;
  for (const auto& c : cases) {
    // Each case has its own folder, because three of them move to the same file name and would
    // otherwise collide.
    const std::string folder = "t" + std::to_string(n++);
    const std::int64_t id = add_file(folder + "/01 - Old Song.FLAC", {{"title", "Old"}});
    const fs::path old_path = row(id).path;
    auto a = run("track_rename", {{"trackId", id}, {"newName", "  New: Song "}, {"mode", c.mode}});
    ASSERT_TRUE(a.ok) << c.mode << ": " << a.error();
    // "  New: Song " loses its outer spaces and becomes the tag "New: Song". In the file name the
    // colon turns into an underscore and ".FLAC" into lower case, which gives "New_ Song.flac";
    // the old "01 - " is not carried over.
    const fs::path expected = c.moved ? music_ / folder / "New_ Song.flac" : old_path;
    EXPECT_EQ(row(id).path, expected.native()) << c.mode;
    EXPECT_TRUE(fs::exists(expected)) << c.mode;
    EXPECT_EQ(fs::exists(old_path), !c.moved) << c.mode;
    EXPECT_EQ(row(id).title, c.tags ? "New: Song" : "Old") << c.mode;
    EXPECT_EQ(tags(expected).title, c.tags ? "New: Song" : "Old") << c.mode;
  }
  // One event for each of the four renames, whichever mode it used.
  EXPECT_EQ(events_->library_changed(), 4u);
}

TEST_F(TagCommands, TrackRenameNamesAndCollisions) {
  // A slash or question mark becomes an underscore, and the extension is kept in lower case.
  // "noext" gets no extension, and the dot that opens ".song" does not begin one. Renaming
  // "Same.flac" to "Same" succeeds, since a file is no obstacle to itself.
  const struct {
    const char* file;
    const char* name;
    const char* expected;
  } names[] = {{"Song.MP3", "a/b?c", "a_b_c.mp3"},
               {"noext", "Plain", "Plain"},
               {".song", "Hidden", "Hidden"},
               {"Same.flac", "Same", "Same.flac"}};
  int n = 0;
  for (const auto& c : names) {
    const std::string folder = "n" + std::to_string(n++);
    const std::int64_t id = add_file(folder + "/" + c.file, {{"title", "T"}});
    auto a = run("track_rename", {{"trackId", id}, {"newName", c.name}, {"mode", "filename"}});
    ASSERT_TRUE(a.ok) << c.file << ": " << a.error();
    EXPECT_EQ(row(id).path, (music_ / folder / c.expected).native()) << c.file;
  }

  const std::int64_t id = add_file("c/01.flac", {{"title", "Old"}});
  // Not audio and not in the library: it is enough that a file has the wanted name for the move to
  // be refused.
  cv::test::write_file(music_ / "c/Taken.flac", "x");
  auto a = run("track_rename", {{"trackId", id}, {"newName", "Taken"}, {"mode", "both"}});
  EXPECT_EQ(a.error(), (music_ / "c/Taken.flac").native() + " already exists");
  EXPECT_EQ(row(id).title, "Taken");  // the metadata part ran first
  EXPECT_EQ(row(id).path, (music_ / "c/01.flac").native());
}

TEST_F(TagCommands, AlbumRenameTouchesOnlyItsOwnTracksAndMovesItsFolder) {
  const std::int64_t a1 =
      add_file("Mine/01.flac",
               {{"title", "1"}, {"artist", "Me"}, {"album", "Same"}, {"album_artist", "Me"}});
  const std::int64_t a2 =
      add_file("Mine/02.flac",
               {{"title", "2"}, {"artist", "Me"}, {"album", "Same"}, {"album_artist", "Me"}});
  // Same album title under another album artist, so a rename that went by title alone would change
  // this track too.
  const std::int64_t other =
      add_file("Theirs/01.flac",
               {{"title", "3"}, {"artist", "You"}, {"album", "Same"}, {"album_artist", "You"}});
  cv::test::write_file(music_ / "Mine/cover.jpg", "jpg");

  // " New/Name " is trimmed and goes into the tag with its slash, while the folder becomes
  // "New_Name", because a slash would split it into two folders.
  auto a = run("album_rename",
               {{"albumId", album_id("Same", "Me")}, {"newName", " New/Name "}, {"mode", "both"}});
  ASSERT_TRUE(a.ok) << a.error();
  EXPECT_EQ(a.body, "2");
  for (std::int64_t id : {a1, a2}) {
    EXPECT_EQ(row(id).album, "New/Name");
    EXPECT_EQ(fs::path(row(id).path).parent_path(), music_ / "New_Name");
    EXPECT_EQ(tags(row(id).path).album, "New/Name");
  }
  EXPECT_EQ(row(other).album, "Same");
  EXPECT_EQ(tags(row(other).path).album, "Same");
  EXPECT_TRUE(fs::exists(music_ / "Mine/cover.jpg"));  // the cover keeps the old folder

  // An emptied folder goes.
  const std::int64_t lone =
      add_file("Lone/01.flac", {{"title", "4"}, {"album", "Lone"}, {"album_artist", "Solo"}});
  auto b = run("album_rename",
               {{"albumId", album_id("Lone", "Solo")}, {"newName", "Moved"}, {"mode", "filename"}});
  ASSERT_TRUE(b.ok) << b.error();
  EXPECT_FALSE(fs::exists(music_ / "Lone"));
  // The "filename" mode moves the folder and leaves the album's title as it was.
  EXPECT_EQ(row(lone).album, "Lone");
  EXPECT_EQ(row(lone).path, (music_ / "Moved/01.flac").native());
}

TEST_F(TagCommands, AlbumFolderRenameRefusals) {
  add_file("Split1/01.flac", {{"title", "1"}, {"album", "Split"}, {"album_artist", "A"}});
  add_file("Split2/02.flac", {{"title", "2"}, {"album", "Split"}, {"album_artist", "A"}});
  add_file("Here/01.flac", {{"title", "1"}, {"album", "Here"}, {"album_artist", "A"}});
  fs::create_directories(music_ / "Exists");
  add_file("01.flac", {{"title", "1"}, {"album", "Root"}, {"album_artist", "A"}});

  const std::string multiple =
      "this album's tracks live in multiple folders — file renaming needs a single album "
      "folder. Use metadata-only.";
  // Each folder rename is refused for its own reason: "Split" has tracks in two folders, the
  // wanted folder for "Here" already exists, and the "Root" track lies directly in the music
  // folder.
  const struct {
    const char* album;
    const char* mode;
    std::string error;
    const char* album_after;
  } cases[] = {
      {"Split", "filename", multiple, "Split"},
      {"Here", "filename", (music_ / "Exists").native() + " already exists", "Here"},
      {"Root", "filename", music_.native() + " is a music folder and cannot be renamed", "Root"},
      {"Split", "both", multiple, "Split 2"},
  };
  for (const auto& c : cases) {
    // Looked up by title when its case runs, so a case can use only a title that the cases before
    // it have left in place.
    const std::int64_t id = album_id(c.album, "A");
    const std::string name = std::string(c.album) == "Here" ? "Exists" : "Split 2";
    auto a = run("album_rename", {{"albumId", id}, {"newName", name}, {"mode", c.mode}});
    EXPECT_EQ(a.error(), c.error) << c.album << " " << c.mode;
  }
  EXPECT_TRUE(fs::exists(music_ / "Here/01.flac"));
  EXPECT_TRUE(fs::exists(music_ / "01.flac"));
  EXPECT_EQ(events_->library_changed(), 0u);
}

TEST_F(TagCommands, ArtistRenameWritesOnlyTheArtistTagAndRefusesATakenName) {
  const std::int64_t own = add_file("a/01.flac", {{"title", "1"}, {"artist", "Old"}});
  // Here "Old" is only the album artist. The rename goes by the track artist, so this file is
  // neither counted nor changed.
  const std::int64_t guest =
      add_file("a/02.flac", {{"title", "2"}, {"artist", "Someone Else"}, {"album_artist", "Old"}});
  add_file("b/01.flac", {{"title", "3"}, {"artist", "Taken"}});

  const auto before = fs::last_write_time(row(own).path);
  EXPECT_EQ(run("artist_rename", {{"artistId", artist_id("Old")}, {"newName", "Taken"}}).error(),
            "renaming artist");
  // The name is refused before any file is written, which the unchanged write time shows.
  EXPECT_EQ(fs::last_write_time(row(own).path), before);

  auto a = run("artist_rename", {{"artistId", artist_id("Old")}, {"newName", " New "}});
  ASSERT_TRUE(a.ok) << a.error();
  EXPECT_EQ(a.body, "1");
  EXPECT_EQ(row(own).artist, "New");
  EXPECT_EQ(tags(row(own).path).artist, "New");
  EXPECT_EQ(tags(row(guest).path).artist, "Someone Else");
  EXPECT_EQ(events_->library_changed(), 1u);
}

TEST(JoinArtistCredit, TakesEachElementsName) {
  // An element's own "name" comes first, and the name inside "artist" serves only when that member
  // is absent: a null "name" still counts as present and gives nothing. The 7 is passed over, and
  // "A" and "B" are joined with no separator. A credit that is missing or not an array gives an
  // empty text.
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {R"({"artist-credit":[{"name":"Solo"}]})", "Solo"},
      {R"({"artist-credit":[{"artist":{"name":"From Artist"}}]})", "From Artist"},
      {R"({"artist-credit":[{"name":null,"artist":{"name":"Hidden"}}]})", ""},
      {R"({"artist-credit":[{"name":"A"},7,{"name":"B"}]})", "AB"},
      {R"({"artist-credit":"A"})", ""},
      {R"({"title":"x"})", ""},
      {R"([1])", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_artist_credit(nlohmann::json::parse(c.json)), c.text) << c.json;
}

TEST_F(TagCommands, RenamesRacingScansKeepEveryRowWithWhatItHolds) {
  const Json album = {{"artist", "Me"}, {"album", "Alb"}, {"album_artist", "Me"}};
  auto tagged = [&](const char* title) {
    std::vector<std::pair<std::string, std::string>> t{{"title", title}};
    for (const auto& [key, value] : album.items()) t.emplace_back(key, value);
    return t;
  };
  const std::int64_t ids[] = {add_file("Alb/01.flac", tagged("One")),
                              add_file("Alb/02.flac", tagged("Two"))};
  std::int64_t playlist = 0;
  {
    // The block ends the lock before album_id is called, which takes the same lock itself.
    auto conn = state_->library.lock();
    auto list = db::insert_playlist(*conn, "kept");
    ASSERT_TRUE(list);
    playlist = *list;
    for (std::int64_t id : ids) {
      // Rating, loved mark, play count and playlist entry are attached to the row. If a scan
      // dropped the row and added the file again as new, they would be lost, and the checks at the
      // end would show it.
      ASSERT_TRUE(db::set_rating(*conn, id, 4));
      ASSERT_TRUE(db::set_loved(*conn, id, true));
      ASSERT_TRUE(db::record_play(*conn, id));
      ASSERT_TRUE(db::insert_playlist_track(*conn, playlist, id));
    }
  }
  const std::int64_t album_row = album_id("Alb", "Me");

  // Scans back to back, each lending the library step by step as the scan thread does.
  std::atomic<bool> stop{false}, ended{false};
  // Counts finished passes; the renaming loop watches it to know that a scan has ended since its
  // last rename.
  std::atomic<int> scans{0};
  // Written only by the scanner thread and read only after it has been joined, so it needs no
  // lock.
  lib::ScanSummary changes;
  std::thread scanner([&] {
    const std::vector<fs::path> folders{music_};
    while (!stop && !ended) {
      // The library is locked for one step at a time, so the renames get their turn between the
      // steps of a running scan.
      auto s = lib::run_scan(
          [&](const lib::LibraryStep& step) {
            auto conn = state_->library.lock();
            step(*conn);
          },
          folders, home_ / "art", [](const lib::ScanProgress&) {}, {.threads = 1});
      if (!s) {
        ADD_FAILURE() << s.error().chain();
        // Ends this loop and also releases the renaming loop, which would otherwise wait for a
        // scan that will not come.
        ended = true;
      }
      changes.added += s ? s->added : 0;
      changes.removed += s ? s->removed : 0;
      ++scans;
    }
  });
  // Each round moves the first track to a new file name and then the whole album to a new folder.
  // The "filename" mode leaves the album's tags alone, so album_row stays valid through all the
  // rounds, and the last one, with n = 29, leaves the tracks in "Alb 29".
  for (int i = 0; i < 30; ++i) {
    const std::string n = std::to_string(i);
    auto t =
        run("track_rename", {{"trackId", ids[0]}, {"newName", "One " + n}, {"mode", "filename"}});
    auto a = run("album_rename",
                 {{"albumId", album_row}, {"newName", "Alb " + n}, {"mode", "filename"}});
    // The scanner must be stopped before the test ends, whatever failed.
    if (!t.ok || !a.ok) {
      ADD_FAILURE() << "rename " << n << ": " << t.error() << ", " << a.error();
      break;
    }
    // Every rename meets a scan.
    const int seen = scans.load();
    if (!cv::test::eventually([&] { return scans.load() != seen || ended; })) {
      ADD_FAILURE() << "no scan after rename " << n;
      break;
    }
  }
  stop = true;
  // Destroying a thread that has not been joined ends the whole program. That is why the loop
  // above leaves with break and not with an ASSERT, which would return past this line.
  scanner.join();

  // No file came back as a new track, and no row went.
  EXPECT_EQ(changes.added, 0u);
  EXPECT_EQ(changes.removed, 0u);
  // Held to the end of the test, so the rows below are read through conn and not through row(),
  // which would ask for the lock again.
  auto conn = state_->library.lock();
  auto all = db::fetch_all_tracks(*conn);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
  for (std::int64_t id : ids) {
    auto t = db::track_by_id(*conn, id);
    ASSERT_TRUE(t && *t);
    EXPECT_EQ(fs::path((*t)->path).parent_path(), music_ / "Alb 29");
    EXPECT_TRUE(fs::exists((*t)->path));
    EXPECT_EQ((*t)->rating, 4u);
    EXPECT_TRUE((*t)->loved);
    EXPECT_EQ((*t)->play_count, 1u);
  }
  EXPECT_EQ(db::load_playlist_tracks(*conn, playlist, 10).value_or(std::vector<db::Track>{}).size(),
            2u);
}

TEST_F(TagCommands, TheExitPathWaitsForTheReimportAfterARename) {
  const std::int64_t id = add_file("w/01.flac", {{"title", "Old"}, {"artist", "Before"}});
  // Changed behind the library's back: only the re-import brings it in.
  lib::TagWriteFields outside;
  // Only the artist is set, so the other tags stay as they are.
  outside.artist = "After";
  ASSERT_TRUE(lib::write_tags(row(id).path, outside));
  auto a = run("track_rename", {{"trackId", id}, {"newName", "New"}, {"mode", "filename"}});
  ASSERT_TRUE(a.ok) << a.error();
  // The rename answers without waiting for its re-import, so without this call the row could still
  // say "Before".
  wait_for_rename_reimports();
  EXPECT_EQ(row(id).artist, "After");
  EXPECT_EQ(row(id).path, (music_ / "w/New.flac").native());
}

}  // namespace
}  // namespace corvane
