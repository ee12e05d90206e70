// The organiser's apply command with undo and its settings command, against real files in a
// temporary home.

#include <gtest/gtest.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/organize_moves.hpp"
#include "cv/core/library/scanner.hpp"
#include "files/path_pattern.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "organize/auto_organize.hpp"
#include "organize/folder_leftovers.hpp"
#include "organize/organize_change.hpp"
#include "organize_apply_fixture.hpp"
#include "organize_fixture.hpp"
#include "support/eventually.hpp"

namespace corvane::organize_fixture {
namespace {

using Json = nlohmann::json;

TEST_F(Organize, PreviewApplyUndoRoundTrip) {
  auto a = add_track(music_ / "in/a.flac", {.title = "A", .album = "X", .album_artist = "Z"});
  auto b = add_track(music_ / "in/b.mp3",
                     {.title = "B", .album = "X", .album_artist = "Z", .track_no = 2});
  auto preview = run("organize_preview", {{"pattern", "%albumartist%/%album%/%track% - %title%"}});
  ASSERT_TRUE(preview.ok) << preview.error();
  std::vector<OrganizeChange> plan;
  for (const auto& e : preview.json())
    plan.push_back({e["track_id"], e["from"], e["to"], std::nullopt});
  ASSERT_EQ(plan.size(), 2u);
  events_->take();

  EXPECT_EQ(apply(plan).body, applied(2));
  EXPECT_TRUE(events_->library_changed_once());
  const fs::path a_new = music_ / "Z/X/00 - A.flac", b_new = music_ / "Z/X/02 - B.mp3";
  EXPECT_EQ(cv::test::read_file(a_new), (music_ / "in/a.flac").string());
  EXPECT_FALSE(fs::exists(music_ / "in/b.mp3"));
  EXPECT_EQ(track_path(a), a_new.string());
  EXPECT_EQ(track_path(b), b_new.string());
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{
                           {a, a_new.string(), (music_ / "in/a.flac").string(), std::nullopt},
                           {b, b_new.string(), (music_ / "in/b.mp3").string(), std::nullopt}}));

  EXPECT_EQ(run("organize_undo").body, "2");
  EXPECT_TRUE(events_->library_changed_once());
  EXPECT_EQ(track_path(a), (music_ / "in/a.flac").string());
  EXPECT_EQ(cv::test::read_file(music_ / "in/b.mp3"), (music_ / "in/b.mp3").string());
  EXPECT_FALSE(fs::exists(b_new));
  EXPECT_EQ(run("organize_undo").body, "0");
}

// The files and folders below a root, as relative paths (folders end in "/").
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  return out;
}

// An album's folder art follows it when all its tracks go to one folder; the folders left
// empty go, but never a music folder, the download folder or a folder with anything left in
// it; undo puts it all back.
TEST_F(Organize, CoversFollowTheirAlbumEmptiedFoldersGoAndUndoPutsThemBack) {
  const fs::path other = home_ / "Other";
  set_config([&](auto& c) {
    c.music_folders = {music_, other};
    c.download_dir = music_ / "Downloads";
  });
  fs::create_directories(music_ / "was empty");
  struct Planned {
    fs::path from, to;
  };
  const Planned planned[] = {
      // A whole album: its covers (any case) follow, both its folders go.
      {music_ / "Old/Album/a.flac", music_ / "Z/X/a.flac"},
      {music_ / "Old/Album/b.flac", music_ / "Z/X/b.flac"},
      // A file that is no cover keeps the folder.
      {music_ / "notes/c.flac", music_ / "Z/C/c.flac"},
      // Split over two folders: the cover stays, and so does the folder.
      {music_ / "split/d.flac", music_ / "Z/D1/d.flac"},
      {music_ / "split/e.flac", music_ / "Z/D2/e.flac"},
      // A track stays behind (g is not in the plan).
      {music_ / "partly/f.flac", music_ / "Z/F/f.flac"},
      // The target already has a cover: neither is touched.
      {music_ / "full/h.flac", music_ / "Z/H/h.flac"},
      // The download folder stays, the folder below it goes.
      {music_ / "Downloads/u/i.flac", music_ / "Z/I/i.flac"},
      // A music folder stays even when nothing is left in it.
      {other / "o.flac", music_ / "Z/O/o.flac"},
  };
  std::vector<OrganizeChange> plan;
  for (const Planned& p : planned)
    plan.push_back({add_track(p.from), p.from.string(), p.to.string(), std::nullopt});
  add_track(music_ / "partly/g.flac");
  for (const char* art : {"Old/Album/cover.jpg", "Old/Album/Folder.PNG", "notes/front.jpeg",
                          "split/cover.jpg", "partly/cover.jpg", "full/cover.jpg"})
    cv::test::write_file(music_ / art, art);
  cv::test::write_file(music_ / "notes/notes.txt", "kept");
  cv::test::write_file(music_ / "Z/H/cover.jpg", "theirs");
  const std::set<std::string> before = tree(music_);

  EXPECT_EQ(apply(plan).body, applied(9));
  EXPECT_EQ(tree(music_), (std::set<std::string>{
                              "Downloads/",
                              "Z/",
                              "Z/C/",
                              "Z/C/c.flac",
                              "Z/C/front.jpeg",
                              "Z/D1/",
                              "Z/D1/d.flac",
                              "Z/D2/",
                              "Z/D2/e.flac",
                              "Z/F/",
                              "Z/F/f.flac",
                              "Z/H/",
                              "Z/H/cover.jpg",
                              "Z/H/h.flac",
                              "Z/I/",
                              "Z/I/i.flac",
                              "Z/O/",
                              "Z/O/o.flac",
                              "Z/X/",
                              "Z/X/Folder.PNG",
                              "Z/X/a.flac",
                              "Z/X/b.flac",
                              "Z/X/cover.jpg",
                              "full/",
                              "full/cover.jpg",
                              "notes/",
                              "notes/notes.txt",
                              "partly/",
                              "partly/cover.jpg",
                              "partly/g.flac",
                              "split/",
                              "split/cover.jpg",
                              "was empty/",
                          }));
  EXPECT_EQ(cv::test::read_file(music_ / "Z/X/cover.jpg"), "Old/Album/cover.jpg");
  EXPECT_EQ(cv::test::read_file(music_ / "Z/H/cover.jpg"), "theirs");
  EXPECT_TRUE(fs::is_directory(other));
  // The undo list holds all of it, and the move journal nothing.
  const organize::OrganizeUndo undo = *state_->organize_journal.lock();
  EXPECT_EQ(undo.covers.size(), 3u);
  EXPECT_EQ(std::set<std::string>(undo.removed_folders.begin(), undo.removed_folders.end()),
            (std::set<std::string>{(music_ / "Old/Album").string(), (music_ / "Old").string(),
                                   (music_ / "Downloads/u").string()}));
  EXPECT_TRUE(db::pending_organize_moves(*state_->library.lock())->empty());

  EXPECT_EQ(run("organize_undo").body, "9");
  // Exactly as it was: the covers back, the removed folders made again and the folders the
  // undo emptied gone.
  EXPECT_EQ(tree(music_), before);
  EXPECT_EQ(cv::test::read_file(music_ / "Old/Album/Folder.PNG"), "Old/Album/Folder.PNG");
  EXPECT_EQ(cv::test::read_file(other / "o.flac"), (other / "o.flac").string());
  EXPECT_EQ(*state_->organize_journal.lock(), organize::OrganizeUndo{});
}

// A cover whose old place was taken after the organise is not overwritten by undo; it waits
// in the undo list, and its folder is kept.
TEST_F(Organize, UndoLeavesACoverWhoseOldPlaceIsTaken) {
  const fs::path from = music_ / "Old/a.flac", to = music_ / "New/a.flac";
  const std::int64_t a = add_track(from);
  cv::test::write_file(music_ / "Old/cover.jpg", "ours");
  EXPECT_EQ(apply({{a, from.string(), to.string(), std::nullopt}}).body, applied(1));
  EXPECT_FALSE(fs::exists(music_ / "Old"));
  cv::test::write_file(music_ / "Old/cover.jpg", "new one");

  EXPECT_EQ(run("organize_undo").body, "1");
  EXPECT_EQ(track_path(a), from.string());
  EXPECT_EQ(cv::test::read_file(music_ / "Old/cover.jpg"), "new one");
  EXPECT_EQ(cv::test::read_file(music_ / "New/cover.jpg"), "ours");
  const auto left = state_->organize_journal.lock()->covers;
  EXPECT_EQ(left,
            (std::vector<OrganizeChange>{{0, (music_ / "New/cover.jpg").string(),
                                          (music_ / "Old/cover.jpg").string(), std::nullopt}}));
}

TEST(FolderArt, KnowsTheAlbumImageNames) {
  for (const char* name :
       {"cover.jpg", "Cover.JPG", "folder.png", "front.jpeg", "AlbumArt.jpg", "album.png"})
    EXPECT_TRUE(organize::is_folder_art(name)) << name;
  for (const char* name :
       {"cover", "cover.gif", "back.jpg", "covers.jpg", ".jpg", "cover.jpg.part", "01 - cover.jpg"})
    EXPECT_FALSE(organize::is_folder_art(name)) << name;
}

TEST_F(Organize, ApplyPassesOverEntriesItMustNotMove) {
  auto a = add_track(music_ / "a.flac", {.title = "A"});
  auto b = add_track(music_ / "b.flac", {.title = "B"});
  auto c = add_track(music_ / "c.flac", {.title = "C"});
  cv::test::write_file(music_ / "taken.flac", "someone else");
  std::vector<OrganizeChange> plan = {
      {a, (music_ / "a.flac").string(), (music_ / "taken.flac").string(), std::nullopt},
      {b, (music_ / "b.flac").string(), (music_ / "new/b.flac").string(), "already in place"},
      {c, (music_ / "c.flac").string(), "", std::nullopt},
  };
  EXPECT_EQ(apply(plan).body, applied(0));
  EXPECT_TRUE(events_->library_changed_once());
  // Nothing is overwritten or moved, and undo has nothing to move back.
  EXPECT_EQ(cv::test::read_file(music_ / "taken.flac"), "someone else");
  EXPECT_EQ(cv::test::read_file(music_ / "a.flac"), (music_ / "a.flac").string());
  EXPECT_FALSE(fs::exists(music_ / "new"));
  EXPECT_EQ(track_path(a), (music_ / "a.flac").string());
  EXPECT_TRUE(journal().empty());
  // Even once the track's old place is free, undo never takes the other file there.
  fs::remove(music_ / "a.flac");
  EXPECT_EQ(run("organize_undo").body, "0");
  EXPECT_EQ(cv::test::read_file(music_ / "taken.flac"), "someone else");
  EXPECT_FALSE(fs::exists(music_ / "a.flac"));
}

TEST_F(Organize, ApplyMovesOnlyATracksOwnFileAndOnlyIntoAMusicFolder) {
  auto a = add_track(music_ / "a.flac", {.title = "A"});
  const fs::path secret = home_ / "secret.txt";
  cv::test::write_file(secret, "not music");
  const std::string from = (music_ / "a.flac").string();
  const std::string not_its_file = "not the track's file";
  const std::string outside = "outside the configured music folders";
  const struct {
    const char* what;
    OrganizeChange change;
    const std::string& error;
  } refused[] = {
      {"a file the library does not hold",
       {a, secret.string(), (music_ / "s.flac").string(), std::nullopt},
       not_its_file},
      {"another track's id",
       {a + 1, from, (music_ / "b.flac").string(), std::nullopt},
       not_its_file},
      {"outside every music folder",
       {a, from, (home_ / "elsewhere/a.flac").string(), std::nullopt},
       outside},
      {"out of the folder by ..",
       {a, from, (music_ / "../elsewhere/a.flac").string(), std::nullopt},
       outside},
      {"a lookalike folder",
       {a, from, (home_ / "Music-old/a.flac").string(), std::nullopt},
       outside},
      {"relative", {a, from, "Music/a2.flac", std::nullopt}, outside},
      {"the folder itself", {a, from, (music_ / "sub/..").string(), std::nullopt}, outside},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // Answered as not moved, with why.
    OrganizeChange answered = c.change;
    answered.error = c.error;
    EXPECT_EQ(apply({c.change}).body, applied(0, {answered}));
    EXPECT_TRUE(events_->take().empty());
    EXPECT_EQ(cv::test::read_file(secret), "not music");
    EXPECT_EQ(track_path(a), from);
    EXPECT_TRUE(fs::exists(from));
    EXPECT_TRUE(journal().empty());
  }
  EXPECT_FALSE(fs::exists(music_ / "s.flac"));
  EXPECT_FALSE(fs::exists(home_ / "elsewhere"));
  EXPECT_FALSE(fs::exists(home_ / "Music-old"));

  // A target inside the folder is taken in its normal form.
  EXPECT_EQ(apply({{a, from, (music_ / "x/../y/./a.flac").string(), std::nullopt}}).body,
            applied(1));
  EXPECT_EQ(track_path(a), (music_ / "y/a.flac").string());
  EXPECT_TRUE(fs::exists(music_ / "y/a.flac"));
  EXPECT_EQ(journal(),
            (std::vector<OrganizeChange>{{a, (music_ / "y/a.flac").string(), from, std::nullopt}}));
}

TEST_F(Organize, UndoLeavesAloneWhatLiesWhereATrackNoLongerIs) {
  auto a = add_track(music_ / "now.flac", {.title = "A"});
  // The journal says a was put at o/a.flac, but the track has moved on since and another
  // file lies there now.
  cv::test::write_file(music_ / "o/a.flac", "another file");
  state_->organize_journal.lock()->moves = {
      {a, (music_ / "o/a.flac").string(), (music_ / "a.flac").string(), std::nullopt},
      {a + 1, (music_ / "o/a.flac").string(), (music_ / "gone.flac").string(), std::nullopt}};
  EXPECT_EQ(run("organize_undo").body, "0");
  EXPECT_EQ(cv::test::read_file(music_ / "o/a.flac"), "another file");
  EXPECT_FALSE(fs::exists(music_ / "a.flac"));
  EXPECT_FALSE(fs::exists(music_ / "gone.flac"));
  EXPECT_EQ(track_path(a), (music_ / "now.flac").string());
  // Stale entries are not kept for another try.
  EXPECT_TRUE(journal().empty());
}

TEST_F(Organize, ApplyTriesEveryEntryAndUndoRevertsOnlyThatOrganise) {
  auto a = add_track(music_ / "a.flac", {.title = "A"});
  auto b = add_track(music_ / "b.flac", {.title = "B"});
  auto c = add_track(music_ / "c.flac", {.title = "C"});
  auto d = add_track(music_ / "d.flac", {.title = "D"});
  auto e = add_track(music_ / "e.flac", {.title = "E"});
  cv::test::write_file(music_ / "blocker", "a file where a folder should be");
  // An earlier organise that moved e into old/: the failing apply must not leave it for undo.
  fs::create_directories(music_ / "old");
  fs::rename(music_ / "e.flac", music_ / "old/e.flac");
  sql("UPDATE tracks SET path = '" + (music_ / "old/e.flac").string() +
      "' WHERE id = " + std::to_string(e));
  state_->organize_journal.lock()->moves = {
      {e, (music_ / "old/e.flac").string(), (music_ / "e.flac").string(), std::nullopt}};
  const OrganizeChange blocked{c, (music_ / "c.flac").string(),
                               (music_ / "blocker/c.flac").string(), std::nullopt};
  // A stale entry (e is no longer where the page thinks) is refused in its place.
  const OrganizeChange stale{e, (music_ / "e.flac").string(), (music_ / "out/e.flac").string(),
                             std::nullopt};
  std::vector<OrganizeChange> plan = {
      {a, (music_ / "a.flac").string(), (music_ / "out/a.flac").string(), std::nullopt},
      {b, (music_ / "b.flac").string(), (music_ / "out/b.flac").string(), std::nullopt},
      blocked,
      stale,
      {d, (music_ / "d.flac").string(), (music_ / "out/d.flac").string(), std::nullopt},
  };
  OrganizeChange failed = blocked, refused = stale;
  failed.error = "create " + (music_ / "blocker").string() + ": Not a directory (os error 20)";
  refused.error = "not the track's file";
  EXPECT_EQ(apply(plan).body, applied(3, {failed, refused}));
  EXPECT_TRUE(events_->library_changed_once());
  for (auto [id, name] : {std::pair{a, "a.flac"}, std::pair{b, "b.flac"}, std::pair{d, "d.flac"}})
    EXPECT_EQ(track_path(id), (music_ / "out" / name).string());
  EXPECT_TRUE(fs::exists(music_ / "c.flac"));
  EXPECT_EQ(track_path(c), (music_ / "c.flac").string());

  // Undo moves back what this apply moved, and nothing of the organise before it.
  EXPECT_EQ(run("organize_undo").body, "3");
  for (auto [id, name] : {std::pair{a, "a.flac"}, std::pair{b, "b.flac"}, std::pair{d, "d.flac"}}) {
    EXPECT_EQ(track_path(id), (music_ / name).string());
    EXPECT_EQ(cv::test::read_file(music_ / name), (music_ / name).string());
  }
  EXPECT_EQ(track_path(e), (music_ / "old/e.flac").string());
  EXPECT_TRUE(fs::exists(music_ / "old/e.flac"));
  EXPECT_EQ(run("organize_undo").body, "0");
  EXPECT_EQ(track_path(e), (music_ / "old/e.flac").string());
}

TEST_F(Organize, FailedMovesLeaveTheFileAndItsRowWhereTheyWere) {
  auto a = add_track(music_ / "a.flac", {.title = "A"});
  auto b = add_track(music_ / "b.flac", {.title = "B"});
  auto gone = add_track(music_ / "gone.flac", {.title = "G"}, false);

  // The source is missing: rename and copy both fail.
  auto missing = apply(
      {{gone, (music_ / "gone.flac").string(), (music_ / "o/g.flac").string(), std::nullopt}});
  ASSERT_TRUE(missing.ok) << missing.error();
  const auto reply = missing.json();
  EXPECT_EQ(reply["moved"], 0);
  ASSERT_EQ(reply["failed"].size(), 1u);
  const std::string text = reply["failed"][0]["error"];
  EXPECT_TRUE(text.starts_with("copy " + (music_ / "gone.flac").string() + " -> " +
                               (music_ / "o/g.flac").string() + ": "))
      << text;
  EXPECT_NE(text.find(" (rename failed: "), std::string::npos);
  EXPECT_EQ(track_path(gone), (music_ / "gone.flac").string());
  EXPECT_TRUE(events_->take().empty());

  // The row can't follow the file: the file goes back to where the library says it is, and
  // every entry after it is answered with the same failure.
  sql("CREATE TRIGGER no_path_updates BEFORE UPDATE OF path ON tracks BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  const std::vector<OrganizeChange> plan = {
      {a, (music_ / "a.flac").string(), (music_ / "o/a.flac").string(), std::nullopt},
      {b, (music_ / "b.flac").string(), (music_ / "o/b.flac").string(), std::nullopt}};
  std::vector<OrganizeChange> failed = plan;
  for (auto& f : failed) f.error = "updating track path";
  EXPECT_EQ(apply(plan).body, applied(0, failed));
  for (const char* name : {"a.flac", "b.flac"})
    EXPECT_EQ(cv::test::read_file(music_ / name), (music_ / name).string());
  EXPECT_FALSE(fs::exists(music_ / "o/a.flac"));
  EXPECT_FALSE(fs::exists(music_ / "o/b.flac"));
  EXPECT_TRUE(events_->take().empty());
  EXPECT_TRUE(journal().empty());
  // Neither move is left in the journal for the next start to redo.
  auto journalled = db::pending_organize_moves(*state_->library.lock());
  ASSERT_TRUE(journalled);
  EXPECT_TRUE(journalled->empty());
}

TEST(MoveFile, NeverReplacesOrRemovesAnExistingTarget) {
  // Whatever fails, a file already at the target is left as it was.
  const struct {
    const char* what;
    bool source;
  } cases[] = {{"source present", true}, {"source gone", false}};
  for (const auto& c : cases) {
    cv::test::TempDir dir;
    if (c.source) cv::test::write_file(dir / "a", "a");
    cv::test::write_file(dir / "b", "b");
    auto moved = organize::move_file(dir / "a", dir / "b");
    ASSERT_FALSE(moved) << c.what;
    EXPECT_TRUE(moved.error().outermost().starts_with("copy ")) << moved.error().outermost();
    EXPECT_EQ(fs::exists(dir / "a"), c.source) << c.what;
    EXPECT_EQ(cv::test::read_file(dir / "b"), "b") << c.what;
  }
}

TEST_F(Organize, ApplyReadsItsChangesStrictly) {
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "command organize_apply missing required key changes"},
      {{{"changes", {{{"from", "a"}, {"to", "b"}}}}},
       "invalid args `changes` for command `organize_apply`: missing field `track_id`"},
      {{{"changes", {{{"track_id", 1.5}, {"from", "a"}, {"to", "b"}}}}},
       "invalid args `changes` for command `organize_apply`: invalid type: floating point `1.5`, "
       "expected i64"},
      {{{"changes", {{{"track_id", 1}, {"from", "a"}, {"to", 3}}}}},
       "invalid args `changes` for command `organize_apply`: invalid type: integer `3`, expected "
       "a string"},
      // A member left out is told before an earlier member's wrong value.
      {{{"changes", {{{"track_id", "x"}, {"from", 1}}}}},
       "invalid args `changes` for command `organize_apply`: missing field `to`"},
      {{{"changes", {{{"track_id", 1}, {"from", "a"}, {"to", "b"}, {"error", 5}}}}},
       "invalid args `changes` for command `organize_apply`: invalid type: integer `5`, expected "
       "a string"},
      // The array form holds all four fields, in order.
      {{{"changes", {Json::array({1, "a", "b"})}}},
       "invalid args `changes` for command `organize_apply`: invalid length 3, expected struct "
       "OrganizeChange with 4 elements"},
      {{{"changes", {Json::array({"x", "a", "b", nullptr})}}},
       R"(invalid args `changes` for command `organize_apply`: invalid type: string "x", expected i64)"},
      {{{"changes", {3}}},
       "invalid args `changes` for command `organize_apply`: invalid type: integer `3`, expected "
       "struct OrganizeChange"},
  };
  for (const auto& [args, text] : cases) EXPECT_EQ(run("organize_apply", args).error(), text);
  // `error` may be left out, other keys are ignored.
  auto a = add_track(music_ / "a.flac", {.title = "A"});
  Json entry = {{"track_id", a},
                {"from", (music_ / "a.flac").string()},
                {"to", (music_ / "b.flac").string()},
                {"extra", true}};
  EXPECT_EQ(run("organize_apply", {{"changes", {entry}}}).body, applied(1));
  EXPECT_EQ(track_path(a), (music_ / "b.flac").string());
}

TEST_F(Organize, SetOrganizeConfigSavesBothSettings) {
  EXPECT_EQ(run("set_organize_config", {{"pattern", ""}, {"autoOrganizeDownloads", true}}).body,
            "null");
  auto saved = cv::core::config::AppConfig::load(cv::core::config::config_path());
  ASSERT_TRUE(saved) << saved.error().chain();
  EXPECT_EQ(saved->organize.pattern, "");
  EXPECT_TRUE(saved->organize.auto_organize_downloads);
  EXPECT_EQ(saved->music_folders, std::vector<fs::path>{music_});  // the whole record is written
  EXPECT_EQ(state_->config.lock()->organize.pattern, "");

  EXPECT_EQ(run("set_organize_config", {{"pattern", "%title%"}}).error(),
            "command set_organize_config missing required key autoOrganizeDownloads");
  EXPECT_EQ(
      run("set_organize_config", {{"pattern", "%title%"}, {"autoOrganizeDownloads", 1}})
          .error()
          .rfind("invalid args `autoOrganizeDownloads` for command `set_organize_config`: ", 0),
      0u);
  EXPECT_EQ(state_->config.lock()->organize.pattern, "");
}

TEST_F(Organize, AFailedSaveKeepsTheLiveSettings) {
  const fs::path folder = cv::core::config::config_path().parent_path();
  cv::test::write_file(folder, "a file where the folder should be");
  auto a = run("set_organize_config", {{"pattern", "%title%"}, {"autoOrganizeDownloads", true}});
  EXPECT_EQ(a.error(), "creating " + folder.string() + ": Not a directory");
  EXPECT_EQ(state_->config.lock()->organize.pattern, "%title%");
  EXPECT_TRUE(state_->config.lock()->organize.auto_organize_downloads);
}

}  // namespace
}  // namespace corvane::organize_fixture
