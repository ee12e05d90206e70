// The library scan: its paths and progress, the walk, the files that fail, the clean-up of
// rows whose files are gone and of what failed commits leave.

#include <gtest/gtest.h>

#include "scan_fixture.hpp"

namespace cv::core::library {
namespace {

using namespace corvane::wire;

using cv::test::AudioSpec;
using cv::test::copy_of;
namespace fs = std::filesystem;

TEST(ScanPaths, UnderIsComparedComponentByComponent) {
  struct Case {
    const char* path;
    const char* folder;
    bool under;
  } cases[] = {{"/music/a/x.mp3", "/music/a", true},  {"/music/ab/x.mp3", "/music/a", false},
               {"/music/a/x.mp3", "/music/a/", true}, {"/music/a", "/music/a", true},
               {"/music", "/music/a", false},         {"/other/x.mp3", "/music", false}};
  for (const auto& c : cases)
    EXPECT_EQ(path_is_under(c.path, c.folder), c.under) << c.path << " " << c.folder;
}

TEST(ScanJson, ProgressAndSummaryKeysInOrder) {
  json::Writer w;
  write_scan_progress_json(w, {ScanPhase::Collecting, 0, std::nullopt, 0, 0, 0});
  EXPECT_EQ(
      w.take(),
      R"({"phase":"collecting","processed":0,"total":null,"added":0,"updated":0,"errors":0})");
  write_scan_summary_json(w, {1, 2, 3, 4, 5, 15, {"/media/gone"}});
  EXPECT_EQ(w.take(), R"({"added":1,"updated":2,"unchanged":3,"removed":4,"errors":5,"total":15,)"
                      R"("missing_folders":["/media/gone"]})");
}

TEST_F(ScanTest, ProgressEvery25FilesAndTheLast) {
  for (int i = 0; i < 60; ++i)
    copy_of(AudioSpec{.format = "mp3", .tags = {}}, music() / fmt::format("d{}/{}.mp3", i % 3, i));
  cv::test::write_file(music() / "cover.jpg", "x");
  auto s = scan_ok({music()});
  EXPECT_EQ(s, (ScanSummary{60, 0, 0, 0, 0, 60}));
  using P = ScanProgress;
  const std::vector<P> expected = {{ScanPhase::Collecting, 0, std::nullopt, 0, 0, 0},
                                   {ScanPhase::Scanning, 0, 60, 0, 0, 0},
                                   {ScanPhase::Scanning, 25, 60, 25, 0, 0},
                                   {ScanPhase::Scanning, 50, 60, 50, 0, 0},
                                   {ScanPhase::Scanning, 60, 60, 60, 0, 0},
                                   {ScanPhase::Cleanup, 60, 60, 60, 0, 0},
                                   {ScanPhase::Done, 60, 60, 60, 0, 0}};
  EXPECT_EQ(progress, expected);

  // A re-scan of an unchanged library writes no row at all.
  const int before = sqlite3_total_changes(db().handle());
  EXPECT_EQ(scan_ok({music()}), (ScanSummary{0, 0, 60, 0, 0, 60}));
  EXPECT_EQ(sqlite3_total_changes(db().handle()), before);
}

TEST_F(ScanTest, AnEmptyFolderStillGoesThroughEveryPhase) {
  fs::create_directories(music());
  EXPECT_EQ(scan_ok({music()}), ScanSummary{});
  std::vector<ScanPhase> phases;
  for (const auto& p : progress) phases.push_back(p.phase);
  EXPECT_EQ(phases, (std::vector{ScanPhase::Collecting, ScanPhase::Scanning, ScanPhase::Cleanup,
                                 ScanPhase::Done}));
  EXPECT_EQ(progress[1].total, 0u);
}

TEST_F(ScanTest, LinksInsideTheTreeAreNotFollowedButALinkedFolderIs) {
  const auto real =
      copy_of(AudioSpec{.format = "flac", .tags = {}}, dir / "elsewhere" / "real.flac");
  copy_of(AudioSpec{.format = "flac", .tags = {}}, music() / "own.flac");
  fs::create_symlink(real, music() / "link.flac");
  fs::create_directory_symlink(dir / "elsewhere", music() / "linked-dir");
  fs::create_directory_symlink(dir / "elsewhere", dir / "folder-link");
  EXPECT_EQ(collect_audio_files(std::vector<fs::path>{music()}),
            std::vector<fs::path>{music() / "own.flac"});
  EXPECT_EQ(collect_audio_files(std::vector<fs::path>{dir / "folder-link"}),
            std::vector<fs::path>{dir / "folder-link" / "real.flac"});
  // Overlapping folders list a file twice.
  EXPECT_EQ(collect_audio_files(std::vector<fs::path>{music(), music()}).size(), 2u);
}

// The walk shares a folder's entries out over threads and still lists what one thread lists,
// in its order: files beside folders, deep folders, links, other files, tag saves' copies.
TEST_F(ScanTest, TheWalkOnSeveralThreadsListsWhatOneThreadLists) {
  for (const fs::path& p :
       {music() / "top.mp3", music() / "a" / "1.flac", music() / "a" / "b" / "c" / "2.ogg",
        music() / "a" / "cover.jpg", music() / "a" / ".x.flac.tags-AbC123", music() / "d" / "3.wav",
        music() / "d" / "notes.txt", music() / "e" / "4.opus", music() / "z.m4a"})
    cv::test::write_file(p, "x");
  fs::create_directories(music() / "empty");
  fs::create_symlink(music() / "top.mp3", music() / "d" / "link.mp3");
  fs::create_directory_symlink(music() / "a", music() / "e" / "a-again");
  const std::vector<fs::path> folders = {music(), music() / "d"};
  std::vector<fs::path> copies_one, copies_four;
  const auto one = collect_audio_files(folders, &copies_one, 1);
  EXPECT_EQ(one.size(), 7u);
  EXPECT_EQ(copies_one.size(), 1u);
  EXPECT_EQ(collect_audio_files(folders, &copies_four, 4), one);
  EXPECT_EQ(copies_four, copies_one);
}

// A tag save writes a hidden copy beside the file and renames it over the file once complete;
// a save killed on the way leaves the copy, which the next scan of its folder removes. Only a
// name of exactly that shape goes, and not while a save still holds it.
TEST_F(ScanTest, CopiesThatKilledTagSavesLeftAreRemoved) {
  copy_of(AudioSpec{.format = "mp3", .tags = {}}, music() / "sub" / "song.mp3");
  const fs::path left = music() / "sub" / ".song.mp3.tags-Ab3dE9";
  cv::test::write_file(left, "a copy");
  const std::vector<std::string> users = {
      ".song.mp3.tags-Ab3dE", ".song.mp3.tags-Ab3dE9x", ".song.mp3.tags-Ab_dE9",
      "song.mp3.tags-Ab3dE9", ".song.mp3.TAGS-Ab3dE9",  ".song.mp3.tags-Ab3dE9.bak",
      "..tags-Ab3dE9",        ".tags-Ab3dE9",           ".song.mp3-tags-Ab3dE9",
  };
  for (const auto& name : users) cv::test::write_file(music() / name, "the user's");
  fs::create_directories(music() / ".album.tags-Ab3dE9");
  fs::create_symlink(left, music() / ".link.mp3.tags-Ab3dE9");
  const fs::path writing = music() / ".other.flac.tags-Zz9Yy8";
  cv::test::write_file(writing, "being written");
  const int held = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(scan_ok({music()}).added, 1u);
  EXPECT_FALSE(fs::exists(left));
  for (const auto& name : users) EXPECT_TRUE(fs::exists(music() / name)) << name;
  EXPECT_TRUE(fs::is_directory(music() / ".album.tags-Ab3dE9"));
  EXPECT_TRUE(fs::is_symlink(music() / ".link.mp3.tags-Ab3dE9"));
  EXPECT_TRUE(fs::exists(writing));
  // Once the save is gone, so is what it left.
  ::close(held);
  scan_ok({music()});
  EXPECT_FALSE(fs::exists(writing));
}

TEST_F(ScanTest, AFileThatFailsIsCountedAndTheScanGoesOn) {
  copy_of(AudioSpec{.format = "ogg", .tags = {}}, music() / "good.ogg");
  cv::test::write_file(music() / "hostile.flac", "fLaC" + std::string(500, '\xff'));
  cv::test::write_file(music() / "noise.mp3", std::string(1000, '\0'));
  auto s = scan_ok({music()});
  EXPECT_EQ(s.added, 1u);
  EXPECT_EQ(s.errors, 2u);
  EXPECT_EQ(s.total, 3u);
}

// Rows are stored several to a statement; a row the library refuses fails only its own file,
// and the full-text index knows every row stored.
TEST_F(ScanTest, ARefusedRowFailsOnlyItsFile) {
  for (int i = 0; i < 40; ++i)
    copy_of(AudioSpec{.format = "mp3", .tags = {{"title", i < 33 ? "Alpha" : "Omega"}}},
            music() / fmt::format("{:02}.mp3", i));
  ASSERT_TRUE(db().execute_batch(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON tracks WHEN new.path LIKE '%/07.mp3' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  LogLines log;
  EXPECT_EQ(scan_ok({music()}), (ScanSummary{39, 0, 0, 0, 1, 40}));
  EXPECT_EQ(log.count("WARN", "07.mp3"), 1u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 39);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks_fts WHERE tracks_fts MATCH 'Alpha'"), 32);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks_fts WHERE tracks_fts MATCH 'Omega'"), 7);
  ASSERT_TRUE(db().execute_batch("DROP TRIGGER temp.refuse"));
  EXPECT_EQ(scan_ok({music()}), (ScanSummary{1, 0, 39, 0, 0, 40}));
}

TEST_F(ScanTest, CleanUpDeletesOnlyFilesThatAreReallyGone) {
  fs::create_directories(music() / "sub");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink("loop", music() / "loop");  // stat through it fails with ELOOP
  struct stat st {};
  ::stat(music().c_str(), &st);
  const std::string here = std::to_string(st.st_dev);
  const std::string absent_drive = std::to_string(st.st_dev + 12345);
  struct Case {
    const char* what;
    fs::path path;
    std::optional<std::string> device;
    bool kept;
    bool unavailable;
  } cases[] = {
      {"gone, on the folder's device", music() / "sub/gone.mp3", here, false, false},
      {"gone, no device recorded", music() / "nodev.mp3", std::nullopt, false, false},
      {"gone, empty device", music() / "emptydev.mp3", std::string(), false, false},
      {"a file where a folder should be", music() / "sub/file.mp3/x.mp3", here, false, false},
      {"gone, on a drive not mounted", music() / "usb/song.mp3", absent_drive, true, true},
      {"unreachable, not gone", music() / "loop/song.mp3", here, true, true},
      {"outside the scanned folder", dir / "elsewhere/x.mp3", here, true, false},
      {"a sibling folder with a longer name", dir / "music2/x.mp3", here, true, false},
  };
  cv::test::write_file(music() / "sub/file.mp3", "not a folder");
  for (const auto& c : cases) {
    auto t = cv::test::new_track(c.path.string(), c.what);
    t.device_id = c.device;
    add(t);
  }
  auto s = scan_ok({music()});
  EXPECT_EQ(s.removed, 4u);
  for (const auto& c : cases) {
    auto row = db::track_by_path(db(), c.path.string());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->has_value(), c.kept) << c.what;
    if (*row) {
      EXPECT_EQ((*row)->unavailable, c.unavailable) << c.what;
    }
  }
}

TEST_F(ScanTest, TheDriveComesBackAndItsRowsWithIt) {
  const auto p = copy_of(AudioSpec{.format = "flac", .tags = {}}, music() / "drive" / "a.flac");
  EXPECT_EQ(scan_ok({music()}).added, 1u);
  const auto kept = dir / "a.flac.away";
  fs::rename(p, kept);
  // The row says it lives on another device: the drive is away, not the file.
  exec("UPDATE tracks SET device_id = '999999'");
  EXPECT_EQ(scan_ok({music()}).removed, 0u);
  EXPECT_TRUE((*db::track_by_path(db(), p.string()))->unavailable);
  fs::rename(kept, p);
  EXPECT_EQ(scan_ok({music()}), (ScanSummary{0, 0, 1, 0, 0, 1}));
  EXPECT_FALSE((*db::track_by_path(db(), p.string()))->unavailable);
}

// A music folder gone as a whole (moved, renamed, unplugged) on the device of another is named
// in the summary, and its rows stay, marked unavailable, until it is back.
TEST_F(ScanTest, AMusicFolderGoneAsAWholeIsNamedAndKeepsItsRows) {
  const fs::path kept = dir / "kept", gone = dir / "gone";
  const auto a = copy_of(AudioSpec{.format = "flac", .tags = {}}, kept / "a.flac");
  const auto b = copy_of(AudioSpec{.format = "flac", .seconds = 2.0, .tags = {}}, gone / "b.flac");
  EXPECT_EQ(scan_ok({kept, gone}).added, 2u);
  fs::rename(gone, dir / "gone.away");

  const ScanSummary away = scan_ok({kept, gone});
  EXPECT_EQ(away.removed, 0u);
  EXPECT_EQ(away.missing_folders, std::vector<std::string>{gone.string()});
  EXPECT_TRUE((*db::track_by_path(db(), b.string()))->unavailable);
  EXPECT_FALSE((*db::track_by_path(db(), a.string()))->unavailable);

  fs::rename(dir / "gone.away", gone);
  const ScanSummary back = scan_ok({kept, gone});
  EXPECT_TRUE(back.missing_folders.empty());
  EXPECT_EQ(back.removed, 0u);
  EXPECT_FALSE((*db::track_by_path(db(), b.string()))->unavailable);
}

TEST_F(ScanTest, AFailedCleanUpEndsTheScanWithItsError) {
  add(cv::test::new_track((music() / "gone.mp3").string(), "gone"));
  fs::create_directories(music());
  exec(
      "CREATE TRIGGER no_delete BEFORE DELETE ON tracks BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = scan({music()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "deleting track");
  EXPECT_EQ(progress.back().phase, ScanPhase::Cleanup);
}

// A batch whose COMMIT fails (as on a full disk) was rolled back whole: its files are
// errors, not rows that the summary reports as added.
TEST_F(ScanTest, AFailedCommitCountsItsFilesAsErrors) {
  for (int i = 0; i < 30; ++i)
    copy_of(AudioSpec{.format = "mp3", .tags = {}}, music() / fmt::format("{:02}.mp3", i));
  int commits = 0;
  // The first commit fails; SQLite then rolls the transaction back.
  sqlite3_commit_hook(
      db().handle(), [](void* n) { return ++*static_cast<int*>(n) == 1 ? 1 : 0; }, &commits);
  LogLines log;
  auto s = scan_ok({music()});
  sqlite3_commit_hook(db().handle(), nullptr, nullptr);
  EXPECT_EQ(s, (ScanSummary{5, 0, 0, 0, 25, 30}));
  EXPECT_EQ(progress.at(2), (ScanProgress{ScanPhase::Scanning, 25, 30, 0, 0, 25}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 5);
  EXPECT_EQ(log.count("ERROR", "rolled back"), 1u);
  // The next scan stores them.
  EXPECT_EQ(scan_ok({music()}), (ScanSummary{25, 0, 5, 0, 0, 30}));
}

TEST_F(ScanTest, ACleanUpWhoseCommitFailsEndsTheScan) {
  add(cv::test::new_track((music() / "gone.mp3").string(), "gone"));
  fs::create_directories(music());
  sqlite3_commit_hook(
      db().handle(), [](void*) { return 1; }, nullptr);
  auto r = scan({music()});
  sqlite3_commit_hook(db().handle(), nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "committing the clean-up");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 1);
}

}  // namespace
}  // namespace cv::core::library
