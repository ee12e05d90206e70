// The downloads inbox commands against real files in a temporary home.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cv/base/json.hpp"
#include "organize/organize_change.hpp"
#include "organize_fixture.hpp"
#include "support/scoped_home.hpp"

namespace corvane::organize_fixture {
namespace {

using organize::OrganizeChange;
using Json = nlohmann::json;

// Whole seconds since the epoch, the unit of date_added. The list test multiplies one reading by
// 1000 for its clock, so row dates and the command's present fall on the same second.
std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ordered_json keeps keys in the order they were written, so the result shows the order in the
// reply's text. A plain nlohmann::json sorts its keys and would hide that order.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The trash of a home that lives as long as the process: the desktop library keeps the
// first home it sees.
const fs::path& trash_home() {
  // A function-local static is built on the first call and lives until the process ends, so the
  // reference stays valid across tests, and what one test trashes is still there for the next.
  static cv::test::TempDir home;
  return home.path();
}

// The download folder lies outside the music folder here, so a file in one is not in the other.
// Tests that need it inside Music set download_dir again.
class Downloads : public OrganizeFixture {
 protected:
  // downloads_ and music_ have default initialisers built from home_, which belongs to the base
  // class, so they are already set when this body runs.
  Downloads() {
    set_config([&](auto& c) {
      c.download_dir = downloads_;
      c.music_folders = {music_};
    });
  }
  void set_added(std::int64_t id, std::int64_t when) {
    sql("UPDATE tracks SET date_added = " + std::to_string(when) +
        " WHERE id = " + std::to_string(id));
  }
  // Call it for rows that exist: value() covers a failed query, while the -> reads the row without
  // asking whether one was found.
  bool marked_moved(std::int64_t id) {
    return db::track_by_id(*state_->library.lock(), id).value()->moved;
  }
  // dest goes out as the text given, so trailing slashes, ".." and relative paths reach the
  // command unchanged. With pattern false a file keeps its own name directly under dest; with true
  // the configured organize.pattern builds the path below it.
  Answer move(const std::vector<std::int64_t>& ids, const fs::path& dest, bool pattern) {
    return run("downloads_move",
               {{"trackIds", ids}, {"destFolder", dest.string()}, {"usePattern", pattern}});
  }

  fs::path downloads_ = home_ / "data/Corvane/downloads";
  fs::path music_ = home_ / "Music";
};

// Presence on disk decides the counts, while albums are grouped from the rows. Of the five tracks
// in the download folder, gone has no file: it is missing from tracks, last_7d and total_size but
// still forms the album "Lost".
TEST_F(Downloads, ListGroupsAllTracksButCountsOnlyPresentFiles) {
  const std::int64_t now = now_secs();
  // The clock counts milliseconds. Pinning it keeps the seven-day limit at now - 604'800 however
  // long the test takes.
  state_->clock.set([now] { return now * 1000; });
  auto a1 = add_track(downloads_ / "a1.flac",
                      {.title = "1", .artist = "Art", .album = "Alb", .file_size = 10});
  // The older track of Alb has the album's only picture, so the album entry must take its art from
  // here and not from its newest track.
  auto a2 = add_track(
      downloads_ / "a2.flac",
      {.title = "2", .artist = "Art", .album = "Alb", .file_size = 5, .art_path = "/art/a2.jpg"});
  auto gone =
      add_track(downloads_ / "g.flac", {.title = "G", .album = "Lost", .file_size = 7}, false);
  // No album: "Untitled"; an empty album artist groups under "" with no fallback to artist.
  auto lone = add_track(downloads_ / "l.flac",
                        {.title = "L", .artist = "Someone", .album_artist = "", .file_size = 1});
  auto old = add_track(downloads_ / "o.flac",
                       {.title = "O", .artist = "Art", .album = "Old", .file_size = 100});
  auto elsewhere = add_track(music_ / "e.flac", {.title = "E"});
  set_added(a1, now - 10);
  set_added(a2, now - 100);
  set_added(gone, now - 10);
  set_added(lone, now - 604'800);  // exactly seven days ago still counts
  // 604'900 is 100 seconds past the limit of 7 * 86'400 = 604'800, so this track falls outside
  // last_7d.
  set_added(old, now - 604'900);
  // The marker alone puts a track in moved_tracks: elsewhere lies in the music folder, and old,
  // still in the download folder, appears in both lists.
  sql("UPDATE tracks SET moved = 1 WHERE id IN (" + std::to_string(elsewhere) + ", " +
      std::to_string(old) + ")");

  auto a = run("downloads_list");
  ASSERT_TRUE(a.ok) << a.error();
  auto reply = a.json();
  EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"albums", "gone_count", "last_7d",
                                                      "moved_tracks", "total_size", "tracks"}));
  EXPECT_EQ(reply["gone_count"], 1);
  // a1, a2 and lone. gone is recent enough but has no file.
  EXPECT_EQ(reply["last_7d"], 3);
  // 10 + 5 + 1 + 100, without the 7 bytes of gone.
  EXPECT_EQ(reply["total_size"], 116);
  std::vector<std::int64_t> tracks, moved;
  for (const auto& t : reply["tracks"]) tracks.push_back(t["id"]);
  for (const auto& t : reply["moved_tracks"]) moved.push_back(t["id"]);
  EXPECT_EQ(tracks, (std::vector<std::int64_t>{a1, a2, lone, old}));
  EXPECT_EQ(moved, (std::vector<std::int64_t>{elsewhere, old}));
  auto track_keys = keys_of(reply["tracks"][0]);
  EXPECT_TRUE(std::is_sorted(track_keys.begin(), track_keys.end()));
  EXPECT_EQ(track_keys.size(), 35u);

  // Equal newest: artist text (null read as ""), then album text, in byte order.
  const Json expected = Json::parse(R"([
    {"art_path":null,"artist":null,"newest":)" +
                                    std::to_string(now - 10) +
                                    R"(,"title":"Lost","total_size":7,"track_count":1},
    {"art_path":"/art/a2.jpg","artist":"Art","newest":)" +
                                    std::to_string(now - 10) +
                                    R"(,"title":"Alb","total_size":15,"track_count":2},
    {"art_path":null,"artist":"","newest":)" +
                                    std::to_string(now - 604'800) +
                                    R"(,"title":"Untitled","total_size":1,"track_count":1},
    {"art_path":null,"artist":"Art","newest":)" +
                                    std::to_string(now - 604'900) +
                                    R"(,"title":"Old","total_size":100,"track_count":1}])");
  // Lost and Alb share the newest time; the null artist reads as "" and sorts before "Art". Alb
  // adds up 10 + 5 = 15, and Lost keeps its 7 although its file is gone. Parsing the dump into the
  // sorting type takes key order out of this comparison; the next check covers it.
  EXPECT_EQ(Json::parse(reply["albums"].dump()), expected);
  EXPECT_EQ(keys_of(reply["albums"][0]),
            (std::vector<std::string>{"art_path", "artist", "newest", "title", "total_size",
                                      "track_count"}));

  // The whole reply is what a generic document of it writes, byte for byte, gains and peaks
  // of every kind of number included.
  sql("UPDATE tracks SET rg_track_gain = -6.5, rg_track_peak = 0.1, rg_album_gain = 1e-7, "
      "rg_album_peak = 1.0, lyrics = 'la \"la\"\n' WHERE id = " +
      std::to_string(a1));
  // 1e-7 is tiny, 1.0 is a whole number held as a double, and the lyrics hold quotes and a newline
  // that must be escaped. Writing the parsed reply again shows any spelling that differs.
  auto again = run("downloads_list");
  ASSERT_TRUE(again.ok) << again.error();
  auto doc = cv::json::parse_strict(again.body);
  ASSERT_TRUE(doc);
  std::string generic;
  cv::json::write_value(generic, *doc);
  EXPECT_EQ(again.body, generic);
}

// "downloads-old" starts with the very text of the download folder, so a bare prefix match without
// a separator would take it in.
TEST_F(Downloads, ListLeavesOutLookalikeFolders) {
  add_track(home_ / "data/Corvane/downloads-old/x.flac", {.title = "X"});
  auto reply = run("downloads_list").json();
  EXPECT_TRUE(reply["tracks"].empty());
  EXPECT_TRUE(reply["albums"].empty());
}

TEST_F(Downloads, MembershipComparesWholeComponentsExactly) {
  // LIKE folds ASCII case: "Downloads" is another folder than "downloads" here.
  auto upper = add_track(home_ / "data/Corvane/Downloads/u.flac", {.title = "U"}, false);
  auto shouting = add_track(home_ / "DATA/corvane/DOWNLOADS/s.flac", {.title = "S"}, false);
  auto inside = add_track(downloads_ / "in.flac", {.title = "I"});
  auto reply = run("downloads_list").json();
  std::vector<std::int64_t> listed;
  for (const auto& t : reply["tracks"]) listed.push_back(t["id"]);
  EXPECT_EQ(listed, std::vector<std::int64_t>{inside});
  ASSERT_EQ(reply["albums"].size(), 1u);
  EXPECT_EQ(reply["albums"][0]["track_count"], 1);
  // Both lookalikes lack a file, so either would raise this count if it passed as a download.
  EXPECT_EQ(reply["gone_count"], 0);
  // Their files are gone, yet cleanup leaves rows that are not downloads.
  EXPECT_EQ(run("downloads_cleanup").body, "0");
  EXPECT_TRUE(has_row(upper) && has_row(shouting));
}

TEST_F(Downloads, DeleteAndTrashTouchOnlyDownloads) {
  // Set before the first trash command of the test, because the home that the desktop library sees
  // first is the one it keeps for the whole process.
  cv::test::ScopedHome home(trash_home());
  // Four ways to be near the folder without being in it: another folder, a name differing by case,
  // a name with the same beginning, and a path that starts inside but leads out through "..".
  const fs::path outside[] = {music_ / "keep.flac", home_ / "data/Corvane/Downloads/keep.flac",
                              home_ / "data/Corvane/downloads-old/keep.flac",
                              downloads_ / "../keep.flac"};
  for (const char* command : {"downloads_delete", "downloads_trash"}) {
    for (const fs::path& path : outside) {
      SCOPED_TRACE(std::string(command) + " " + path.string());
      auto id = add_track(path, {.title = "K"});
      EXPECT_EQ(run(command, {{"trackIds", {id}}}).error(),
                "track " + std::to_string(id) + " is not in the downloads folder");
      // add_track fills a file with its own path, so equal text shows that this very file is still
      // there unchanged.
      EXPECT_EQ(cv::test::read_file(path), path.string());
      EXPECT_TRUE(has_row(id));
      sql("DELETE FROM tracks WHERE id = " + std::to_string(id));
    }
  }
  EXPECT_TRUE(events_->take().empty());
}

// The two settings follow different rules. The download folder may lie inside a music folder but
// not be or hold one; the incomplete folder may not lie inside a music folder or the download
// folder, nor be or hold the download folder.
TEST_F(Downloads, SetDownloadDirsKeepsTheFoldersApart) {
  const fs::path incomplete = home_ / "data/Corvane/incomplete";
  const fs::path media = home_ / "media";
  // The second music folder gives a parent, media, that holds a music folder without being one
  // itself or holding the home folder.
  set_config([&](auto& c) { c.music_folders = {music_, media / "lib"}; });
  fs::create_directories(music_);
  fs::create_directory_symlink(music_, home_ / "music-link");
  const std::string m = music_.string(), d = downloads_.string(), h = home_.path().string();
  // The expected text tells which rule answers. The home folder and the one above it also hold
  // Music, yet the home folder is named, so that check comes first.
  const struct {
    const char* what;
    std::string download, incomplete, error;
  } refused[] = {
      {"relative download folder", "downloads", incomplete.string(),
       "the download folder must be an absolute path, not \"downloads\""},
      {"no download folder", "", incomplete.string(),
       "the download folder must be an absolute path, not \"\""},
      {"the root", "/", incomplete.string(), "the download folder cannot be the root folder"},
      {"the home folder", h, incomplete.string(),
       "the download folder " + h + " cannot be or hold the home folder " + h},
      {"above the home folder", home_.path().parent_path().string(), incomplete.string(),
       "the download folder " + home_.path().parent_path().string() +
           " cannot be or hold the home folder " + h},
      {"a music folder", m, incomplete.string(),
       "the download folder " + m + " cannot be or hold the music folder " + m},
      {"a music folder, written with a slash", m + "/", incomplete.string(),
       "the download folder " + m + "/ cannot be or hold the music folder " + m},
      {"above a music folder", media.string(), incomplete.string(),
       "the download folder " + media.string() + " cannot be or hold the music folder " +
           (media / "lib").string()},
      {"a link to a music folder", (home_ / "music-link").string(), incomplete.string(),
       "the download folder " + (home_ / "music-link").string() +
           " cannot be or hold the music folder " + m},
      {"relative incomplete folder", d, "part",
       "the incomplete folder must be an absolute path, not \"part\""},
      {"incomplete folder in a music folder", d, m + "/part",
       "the incomplete folder " + m + "/part cannot lie inside the music folder " + m},
      {"incomplete folder in the download folder", d, d + "/part",
       "the incomplete folder " + d + "/part cannot lie inside the download folder " + d},
      {"incomplete folder is the download folder", d, d,
       "the incomplete folder " + d + " cannot be or hold the download folder " + d},
      {"incomplete folder holds the download folder", d, downloads_.parent_path().string(),
       "the incomplete folder " + downloads_.parent_path().string() +
           " cannot be or hold the download folder " + d},
      {"incomplete folder is the root", d, "/", "the incomplete folder cannot be the root folder"},
  };
  const fs::path saved_download = state_->config.lock()->download_dir;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    Json args = {{"downloadDir", c.download}, {"incompleteDir", c.incomplete}};
    EXPECT_EQ(command_fixture::call_async(app_, "set_download_dirs", args.dump()).error(), c.error);
    EXPECT_EQ(state_->config.lock()->download_dir, saved_download);
    // Holds because nothing in the test has saved a config yet. The refused cases must therefore
    // run before the accepted ones, which write the file.
    EXPECT_FALSE(fs::exists(cv::core::config::config_path()));
  }

  // A download folder inside a music folder is what automatic organising needs.
  const std::pair<fs::path, fs::path> accepted[] = {{downloads_, incomplete},
                                                    {music_ / "Downloads", home_ / "incomplete"}};
  for (const auto& [download, part] : accepted) {
    Json args = {{"downloadDir", download.string()}, {"incompleteDir", part.string()}};
    EXPECT_EQ(command_fixture::call_async(app_, "set_download_dirs", args.dump()).body, "null");
    auto saved = cv::core::config::AppConfig::load(cv::core::config::config_path());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->download_dir, download);
    EXPECT_EQ(saved->incomplete_dir, part);
  }
}

TEST_F(Downloads, AnUnsoundDownloadFolderPutsNoTrackUpForRemoval) {
  // A setting written before the folders were checked, or music folders changed since.
  cv::test::ScopedHome home(trash_home());
  const std::string h = home_.path().string();
  // This file lies below all three folders tried here, so asking whether it is inside the download
  // folder would say yes. What refuses it is the check of the folder itself.
  const fs::path kept = music_ / "keep.flac";
  const auto id = add_track(kept, {.title = "K"});
  // With the trash home in force, home_.path() is refused for holding the music folder, not for
  // being the home folder.
  const std::pair<fs::path, std::string> folders[] = {
      {music_, "the download folder " + music_.string() + " cannot be or hold the music folder " +
                   music_.string()},
      {"/", "the download folder cannot be the root folder"},
      {home_.path(),
       "the download folder " + h + " cannot be or hold the music folder " + music_.string()},
  };
  for (const auto& [folder, text] : folders) {
    set_config([&](auto& c) { c.download_dir = folder; });
    for (const char* command : {"downloads_delete", "downloads_trash"}) {
      SCOPED_TRACE(std::string(command) + " with " + folder.string());
      EXPECT_EQ(run(command, {{"trackIds", {id}}}).error(), text);
    }
    EXPECT_EQ(move({id}, music_ / "elsewhere", false).error(), text);
    EXPECT_EQ(cv::test::read_file(kept), kept.string());
    EXPECT_EQ(track_path(id), kept.string());
  }
  EXPECT_TRUE(events_->take().empty());
}

TEST_F(Downloads, MoveTakesOnlyDownloadsAndOnlyIntoAMusicFolder) {
  set_config([](auto& c) { c.organize.pattern = "%title%"; });
  const auto library = add_track(music_ / "keep.flac", {.title = "K"});
  const auto download = add_track(downloads_ / "d.flac", {.title = "D"});
  // A made-up earlier organise. Refused moves must leave it as the list that undo would revert.
  const std::vector<OrganizeChange> previous = {{1, "/p/x", "/p/y", std::nullopt}};
  state_->organize_journal.lock()->moves = previous;
  const std::string outside = ": outside the configured music folders";
  // Each row spoils one thing: the track, the folder or the pattern. In the last one the title D
  // gives Music/../../D.flac, two levels up from Music, and the text shows that path unresolved.
  const struct {
    const char* what;
    std::int64_t id;
    std::string dest;
    std::string pattern;
    std::string error;
  } refused[] = {
      {"a library track", library, (music_ / "sub").string(), "%title%",
       "track " + std::to_string(library) + " is not in the downloads folder"},
      {"a folder outside the music folders", download, (home_ / "elsewhere").string(), "%title%",
       "cannot move downloads to " + (home_ / "elsewhere").string() + outside},
      {"a lookalike folder", download, (home_ / "Music-old").string(), "%title%",
       "cannot move downloads to " + (home_ / "Music-old").string() + outside},
      {"out of the folder by ..", download, (music_ / "../elsewhere").string(), "%title%",
       "cannot move downloads to " + (music_ / "../elsewhere").string() + outside},
      {"a relative folder", download, "Music", "%title%",
       "cannot move downloads to Music" + outside},
      {"a pattern that leads out", download, music_.string(), "../../%title%",
       "cannot move track " + std::to_string(download) + " to " +
           (music_ / "../../D.flac").string() + outside},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    set_config([&](auto& config) { config.organize.pattern = c.pattern; });
    EXPECT_EQ(move({c.id}, c.dest, true).error(), c.error);
    EXPECT_EQ(cv::test::read_file(music_ / "keep.flac"), (music_ / "keep.flac").string());
    EXPECT_EQ(track_path(library), (music_ / "keep.flac").string());
    EXPECT_EQ(track_path(download), (downloads_ / "d.flac").string());
    EXPECT_FALSE(marked_moved(library) || marked_moved(download));
    EXPECT_EQ(journal(), previous);
  }
  EXPECT_FALSE(fs::exists(home_ / "elsewhere"));
  EXPECT_FALSE(fs::exists(music_ / "sub"));
  EXPECT_TRUE(events_->take().empty());

  // A folder below a music folder is fine, written with a trailing slash too.
  set_config([](auto& c) { c.organize.pattern = "%title%"; });
  // The title turns d.flac into D.flac, the extension staying, and the trailing slash leaves no
  // trace in the stored path.
  EXPECT_EQ(move({download}, (music_ / "new").string() + "/", true).body, "1");
  EXPECT_EQ(track_path(download), (music_ / "new/D.flac").string());
}

TEST_F(Downloads, BulkChangesRunInOneTransaction) {
  // Downloads whose targets are taken are skipped but marked: 40 marks, one commit.
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 40; ++i) {
    const std::string name = std::to_string(i) + ".flac";
    ids.push_back(add_track(downloads_ / name, {.title = "M"}));
    cv::test::write_file(music_ / name, "taken");
  }
  int commits = 0;
  sqlite3* handle = state_->library.lock()->handle();
  // SQLite calls the hook for each commit, including the implicit one of a statement run outside a
  // transaction, so 40 separate marks would count 40. Returning 0 lets the commit proceed; another
  // value would turn it into a rollback.
  sqlite3_commit_hook(
      handle,
      [](void* count) {
        ++*static_cast<int*>(count);
        return 0;
      },
      &commits);
  EXPECT_EQ(move(ids, music_, false).body, "0");
  EXPECT_EQ(commits, 1);
  for (std::int64_t id : ids) EXPECT_TRUE(marked_moved(id));
  // Unregisters the hook, since commits is a local that goes away before the fixture's connection
  // does.
  sqlite3_commit_hook(handle, nullptr, nullptr);

  // Cleanup forgets every missing download, or none when one row cannot go.
  std::vector<std::int64_t> gone;
  for (int i = 0; i < 3; ++i)
    gone.push_back(
        add_track(downloads_ / ("g" + std::to_string(i) + ".flac"), {.title = "G"}, false));
  // ABORT undoes just the statement that fails. Rows deleted before it come back only when the
  // command rolls back its whole transaction, which is what the next checks look for.
  sql("CREATE TRIGGER keep_one BEFORE DELETE ON tracks WHEN OLD.id = " + std::to_string(gone[2]) +
      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(run("downloads_cleanup").error(), "deleting track");
  for (std::int64_t id : gone) EXPECT_TRUE(has_row(id));
  sql("DROP TRIGGER keep_one");
  // Three, not 43: the 40 skipped downloads still have their files.
  EXPECT_EQ(run("downloads_cleanup").body, "3");
  for (std::int64_t id : gone) EXPECT_FALSE(has_row(id));
}

TEST_F(Downloads, MoveFlatOrByPatternThenUndo) {
  set_config([](auto& c) { c.organize.pattern = "%albumartist%/%album%/%track% - %title%"; });
  auto flat = add_track(downloads_ / "u/f.flac", {.title = "F"});
  auto tagged = add_track(downloads_ / "u/t.mp3",
                          {.title = "T", .album = "B", .album_artist = "A", .track_no = 3});
  EXPECT_EQ(move({flat}, music_, false).body, "1");
  EXPECT_TRUE(events_->library_changed_once());
  EXPECT_EQ(move({tagged}, music_, true).body, "1");
  EXPECT_TRUE(events_->library_changed_once());

  EXPECT_EQ(track_path(flat), (music_ / "f.flac").string());
  // Track number 3 is padded to 03, and the extension comes from the file, not the pattern.
  EXPECT_EQ(track_path(tagged), (music_ / "A/B/03 - T.mp3").string());
  EXPECT_EQ(cv::test::read_file(music_ / "A/B/03 - T.mp3"), (downloads_ / "u/t.mp3").string());
  EXPECT_TRUE(marked_moved(flat) && marked_moved(tagged));
  // Only the last move is undoable.
  EXPECT_EQ(journal(),
            (std::vector<OrganizeChange>{{tagged, (music_ / "A/B/03 - T.mp3").string(),
                                          (downloads_ / "u/t.mp3").string(), std::nullopt}}));
  // A journal entry holds the track, where its file is now and where it came from; undo takes the
  // file back to the latter.
  EXPECT_EQ(run("organize_undo").body, "1");
  EXPECT_EQ(track_path(tagged), (downloads_ / "u/t.mp3").string());
  EXPECT_TRUE(fs::exists(downloads_ / "u/t.mp3"));
  EXPECT_TRUE(marked_moved(tagged));  // undo leaves the marker
}

TEST_F(Downloads, MoveSkipsWhatIsInPlaceOrTakenButMarksIt) {
  // Downloads inside the music folder, so that one can already be where it would go.
  const fs::path inbox = music_ / "Downloads";
  set_config([&](auto& c) { c.download_dir = inbox; });
  // A flat move into inbox gives h.flac its own path and sends u/b.flac to the taken b.flac, so
  // neither file moves, for two different reasons.
  auto here = add_track(inbox / "h.flac", {.title = "H"});
  auto blocked = add_track(inbox / "u/b.flac", {.title = "B"});
  cv::test::write_file(inbox / "b.flac", "another file");
  state_->organize_journal.lock()->moves = {{1, "/p/x", "/p/y", std::nullopt}};

  EXPECT_EQ(move({here, blocked}, inbox, false).body, "0");
  // The markers changed, so the event is sent although the count is 0.
  EXPECT_TRUE(events_->library_changed_once());
  EXPECT_EQ(cv::test::read_file(inbox / "b.flac"), "another file");
  EXPECT_TRUE(fs::exists(inbox / "u/b.flac"));
  EXPECT_EQ(track_path(blocked), (inbox / "u/b.flac").string());
  EXPECT_EQ(track_path(here), (inbox / "h.flac").string());
  EXPECT_TRUE(marked_moved(here) && marked_moved(blocked));
  // A move that runs to its end replaces the undo list even with nothing moved, so the older
  // organise can no longer be undone.
  EXPECT_TRUE(journal().empty());
}

TEST_F(Downloads, MoveStopsAtTheFirstFailure) {
  auto a = add_track(downloads_ / "a.flac", {.title = "A"});
  auto b = add_track(downloads_ / "b.flac", {.title = "B"});
  state_->organize_journal.lock()->moves = {{1, "/p/x", "/p/y", std::nullopt}};

  // The tracks are taken one at a time in the order given, so a and b have already moved when the
  // unknown id stops the run, and those moves stand.
  EXPECT_EQ(move({a, b, 999}, music_, false).error(), "track 999 not found");
  EXPECT_EQ(track_path(a), (music_ / "a.flac").string());
  EXPECT_EQ(track_path(b), (music_ / "b.flac").string());
  // The marks come after the last track, in one go, so a run that stops early sets none.
  EXPECT_FALSE(marked_moved(a) || marked_moved(b));
  // The moves made are what undo reverts now, not the older organise.
  const std::vector<OrganizeChange> made = {
      {a, (music_ / "a.flac").string(), (downloads_ / "a.flac").string(), std::nullopt},
      {b, (music_ / "b.flac").string(), (downloads_ / "b.flac").string(), std::nullopt}};
  EXPECT_EQ(journal(), made);
  EXPECT_TRUE(events_->take().empty());

  // A failed move leaves the file and its row where they were.
  auto c = add_track(downloads_ / "c.flac", {.title = "C"});
  cv::test::write_file(music_ / "blocker", "a file");
  EXPECT_EQ(move({c}, music_ / "blocker/sub", false).error(),
            "create " + (music_ / "blocker/sub").string() + ": Not a directory (os error 20)");
  EXPECT_TRUE(fs::exists(downloads_ / "c.flac"));
  EXPECT_EQ(track_path(c), (downloads_ / "c.flac").string());

  auto gone = add_track(downloads_ / "gone.flac", {.title = "G"}, false);
  EXPECT_TRUE(move({gone}, music_, false).error().starts_with("copy "));
  EXPECT_EQ(track_path(gone), (downloads_ / "gone.flac").string());
  // Stops that moved nothing leave the undo list alone.
  EXPECT_EQ(journal(), made);
}

TEST_F(Downloads, DeleteRemovesFileAndRowAndStopsAtTheFirstFailure) {
  auto a = add_track(downloads_ / "a.flac", {.title = "A"});
  auto b = add_track(downloads_ / "b.flac", {.title = "B"});
  EXPECT_EQ(run("downloads_delete", {{"trackIds", {a}}}).body, "1");
  EXPECT_TRUE(events_->library_changed_once());
  EXPECT_FALSE(fs::exists(downloads_ / "a.flac"));
  EXPECT_FALSE(has_row(a));

  // The first b is deleted for good; the repeated id then finds no row. As with a move, the work
  // done stands but no event is sent.
  EXPECT_EQ(run("downloads_delete", {{"trackIds", {b, b}}}).error(),
            "track " + std::to_string(b) + " not found");
  EXPECT_FALSE(fs::exists(downloads_ / "b.flac"));
  EXPECT_FALSE(has_row(b));
  EXPECT_TRUE(events_->take().empty());

  // A file that cannot be deleted keeps its row. Forgetting rows without files is left to cleanup.
  auto gone = add_track(downloads_ / "g.flac", {.title = "G"}, false);
  EXPECT_EQ(
      run("downloads_delete", {{"trackIds", {gone}}}).error(),
      "delete " + (downloads_ / "g.flac").string() + ": No such file or directory (os error 2)");
  EXPECT_TRUE(has_row(gone));
}

TEST_F(Downloads, TrashMovesTheFileToTheDesktopTrash) {
  cv::test::ScopedHome home(trash_home());
  auto a = add_track(downloads_ / "trash-me.flac", {.title = "A"});
  EXPECT_EQ(run("downloads_trash", {{"trackIds", {a}}}).body, "1");
  EXPECT_TRUE(events_->library_changed_once());
  EXPECT_FALSE(fs::exists(downloads_ / "trash-me.flac"));
  EXPECT_FALSE(has_row(a));
  bool in_trash = false;
  // Matches just the beginning of the name, as a trash may rename a file when the name is already
  // taken.
  for (const auto& e : fs::directory_iterator(trash_home() / "data/Trash/files"))
    in_trash = in_trash || e.path().filename().string().starts_with("trash-me");
  EXPECT_TRUE(in_trash);

  auto gone = add_track(downloads_ / "g.flac", {.title = "G"}, false);
  auto failed = run("downloads_trash", {{"trackIds", {gone}}});
  EXPECT_TRUE(failed.error().starts_with("trash " + (downloads_ / "g.flac").string() + ": "))
      << failed.error();
  EXPECT_TRUE(has_row(gone));
  EXPECT_TRUE(events_->take().empty());
}

TEST_F(Downloads, CleanupForgetsOnlyTracksWhoseFilesAreGone) {
  EXPECT_EQ(run("downloads_cleanup").body, "0");
  auto here = add_track(downloads_ / "h.flac", {.title = "H"});
  auto gone = add_track(downloads_ / "g.flac", {.title = "G"}, false);
  // Also without a file, but in the music folder, so cleanup must keep it.
  auto outside = add_track(music_ / "o.flac", {.title = "O"}, false);
  EXPECT_EQ(run("downloads_cleanup").body, "1");
  EXPECT_TRUE(has_row(here));
  EXPECT_FALSE(has_row(gone));
  EXPECT_TRUE(has_row(outside));
  EXPECT_TRUE(events_->take().empty());
}

TEST_F(Downloads, DatabaseFailuresAnswerTheirContext) {
  // With the table renamed, a statement naming tracks fails to prepare. List and cleanup answer
  // with the same text for the downloads query, while move and delete fail at the lookup of a
  // single track.
  sql("ALTER TABLE tracks RENAME TO tracks_gone");
  const std::pair<const char*, Json> cases[] = {
      {"downloads_list", Json::object()},
      {"downloads_cleanup", Json::object()},
  };
  for (const auto& [name, args] : cases)
    EXPECT_EQ(run(name, args).error(), "preparing downloads query") << name;
  EXPECT_EQ(move({1}, music_, false).error(), "querying track");
  EXPECT_EQ(run("downloads_delete", {{"trackIds", {1}}}).error(), "querying track");
}

TEST_F(Downloads, ArgumentErrorsAreTheDispatchersTexts) {
  // The relative folder x is not reported: the missing key is found before the command looks at
  // its values.
  EXPECT_EQ(run("downloads_move", {{"trackIds", {1}}, {"destFolder", "x"}}).error(),
            "command downloads_move missing required key usePattern");
  EXPECT_EQ(run("downloads_trash").error(),
            "command downloads_trash missing required key trackIds");
  // rfind with position 0 tests for a prefix. The words after it are left open, so a change in
  // them does not fail the test.
  EXPECT_EQ(run("downloads_delete", {{"trackIds", "1"}})
                .error()
                .rfind("invalid args `trackIds` for command `downloads_delete`: ", 0),
            0u);
}

}  // namespace
}  // namespace corvane::organize_fixture
