#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core-db/db_fixture.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/base/process.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/import.hpp"
#include "cv/core/library/scanner.hpp"
#include "cv/ffmpeg/media_probe.hpp"
#include "library_fixtures.hpp"
#include "wire/scan_json.hpp"

namespace cv::core::library {

// Readable failures.
void PrintTo(const ScanSummary& s, std::ostream* os) {
  *os << fmt::format("{{added {}, updated {}, unchanged {}, removed {}, errors {}, total {}}}",
                     s.added, s.updated, s.unchanged, s.removed, s.errors, s.total);
}
void PrintTo(const ScanProgress& p, std::ostream* os) {
  *os << fmt::format("{{{} {} of {}, added {}, updated {}, errors {}}}", phase_name(p.phase),
                     p.processed, p.total ? std::to_string(*p.total) : "null", p.added, p.updated,
                     p.errors);
}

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

// The log lines written while it lives.
class LogLines {
 public:
  LogLines() {
    log::set_sink([](std::string_view line,
                     void* self) { static_cast<LogLines*>(self)->lines_.emplace_back(line); },
                  this);
  }
  ~LogLines() { log::set_sink(nullptr, nullptr); }
  // Lines of that level ("WARN", "ERROR") holding the text.
  std::size_t count(std::string_view level, std::string_view text) const {
    std::size_t n = 0;
    for (const auto& l : lines_)
      if (l.find(std::string(" ") + std::string(level) + " ") != std::string::npos &&
          l.find(text) != std::string::npos)
        ++n;
    return n;
  }

 private:
  std::vector<std::string> lines_;
};

class ScanTest : public cv::test::LibraryTest {
 protected:
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
    LibraryTest::SetUp();
  }
  Result<ScanSummary> scan(std::vector<fs::path> folders, const ScanOptions& options = {}) {
    progress.clear();
    return run_scan(
        db(), folders, dir / "artwork", [&](const ScanProgress& p) { progress.push_back(p); },
        options);
  }
  ScanSummary scan_ok(std::vector<fs::path> folders) {
    auto r = scan(std::move(folders));
    EXPECT_TRUE(r) << r.error().chain();
    return r.value_or(ScanSummary{});
  }
  fs::path music() { return dir / "music"; }
  std::vector<ScanProgress> progress;
};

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

// Gives the FLAC file this one PNG front cover in place of its pictures.
void set_picture(const fs::path& file, const std::string& bytes) {
  TagLib::FLAC::File f(file.c_str());
  ASSERT_TRUE(f.isValid()) << file;
  f.removePictures();
  auto* p = new TagLib::FLAC::Picture;
  p->setType(TagLib::FLAC::Picture::FrontCover);
  p->setMimeType("image/png");
  p->setData(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
  f.addPicture(p);
  ASSERT_TRUE(f.save()) << file;
}

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

// An album's tracks carry one picture: each gets its own cover name, for one file. A track
// whose picture then changes gets a new file; the others keep theirs as they were.
TEST_F(ScanTest, TracksWithOnePictureShareOneCoverFileUntilOneChanges) {
  std::vector<fs::path> tracks;
  for (int i = 0; i < 3; ++i)
    tracks.push_back(copy_of(
        AudioSpec{.format = "flac", .tags = {{"title", fmt::format("T{}", i)}}, .with_cover = true},
        music() / "album" / fmt::format("{}.flac", i)));
  EXPECT_EQ(scan_ok({music()}).added, 3u);
  auto cover_of = [&](const fs::path& p) {
    auto row = db::track_by_path(db(), p.string());
    EXPECT_TRUE(row && *row && (*row)->art_path) << p;
    return row && *row && (*row)->art_path ? fs::path(*(*row)->art_path) : fs::path();
  };
  const std::string picture = cv::test::read_file(cover_of(tracks[0]));
  ASSERT_FALSE(picture.empty());
  for (const auto& t : tracks) {
    EXPECT_EQ(cover_of(t).filename().string(),
              cover_file_name(t.string(), "png"));  // the name stays the track's own
    EXPECT_EQ(inode_of(cover_of(t)), inode_of(cover_of(tracks[0])));
  }

  set_picture(tracks[1], "\x89PNG another picture");
  struct stat st {};
  ::stat(tracks[1].c_str(), &st);
  const timespec later[2] = {{st.st_mtim.tv_sec + 10, 0}, {st.st_mtim.tv_sec + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tracks[1].c_str(), later, 0), 0);
  EXPECT_EQ(scan_ok({music()}).updated, 1u);
  EXPECT_EQ(cv::test::read_file(cover_of(tracks[1])), "\x89PNG another picture");
  EXPECT_NE(inode_of(cover_of(tracks[1])), inode_of(cover_of(tracks[0])));
  for (const auto& t : {tracks[0], tracks[2]}) EXPECT_EQ(cv::test::read_file(cover_of(t)), picture);
}

// Albums read on several threads at once: each album's tracks share one cover file, whichever
// thread read them, and every track's file holds its own album's picture; pictures that differ
// in one byte deep inside (which the cache's quick look may not tell apart) are never mixed up.
TEST_F(ScanTest, AlbumsReadAtOnceShareAFileEachAndNoTrackGetsAnothersPicture) {
  constexpr int kAlbums = 8, kTracks = 5;
  struct Track {
    fs::path file;
    int album;
    std::string picture;
  };
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(3000, 'p');
  // Each album's picture is told apart at its head; a near twin's by one byte in its middle.
  for (const bool near_twins : {false, true}) {
    std::vector<Track> tracks;
    const fs::path folder = music() / (near_twins ? "twins" : "albums");
    for (int a = 0; a < kAlbums; ++a) {
      std::string picture = png;
      if (near_twins)
        picture[700 + 311 * a] = 'q';
      else
        picture.replace(8, 8, fmt::format("album {}", a));
      for (int t = 0; t < kTracks; ++t) {
        const fs::path file =
            copy_of(AudioSpec{.format = "flac", .tags = {{"title", fmt::format("T{}", t)}}},
                    folder / fmt::format("album{}", a) / fmt::format("{}.flac", t));
        set_picture(file, picture);
        tracks.push_back({file, a, picture});
      }
    }
    auto s = scan({folder}, {.threads = 4});
    ASSERT_TRUE(s) << s.error().chain();
    EXPECT_EQ(s->added, tracks.size());
    std::map<int, std::set<ino_t>> files_of_album;
    for (const auto& t : tracks) {
      auto row = db::track_by_path(db(), t.file.string());
      ASSERT_TRUE(row && *row && (*row)->art_path) << t.file;
      const fs::path cover = *(*row)->art_path;
      EXPECT_EQ(cover.filename().string(), cover_file_name(t.file.string(), "png"));
      EXPECT_EQ(cv::test::read_file(cover), t.picture) << t.file;
      files_of_album[t.album].insert(inode_of(cover));
    }
    if (near_twins) continue;
    std::set<ino_t> all;
    for (const auto& [album, files] : files_of_album) {
      EXPECT_EQ(files.size(), 1u) << "album " << album;
      all.insert(files.begin(), files.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kAlbums));
  }
}

// A cover that cannot be written whole is never given its name: with the disk under the cover
// folder full, each track fails with the writing error and leaves no file behind, those that
// waited for another thread writing the same picture too.
TEST_F(ScanTest, ACoverThatCannotBeWrittenWholeIsNeverNamed) {
  cv::test::SmallDisk disk(dir / "artwork", 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  ASSERT_TRUE(disk.leave_free(16 << 10));
  const std::string picture = "\x89PNG\r\n\x1a\n" + std::string(64 << 10, 'p');
  for (int t = 0; t < 6; ++t)
    set_picture(copy_of(AudioSpec{.format = "flac", .tags = {}},
                        music() / "album" / fmt::format("{}.flac", t)),
                picture);
  LogLines log;
  auto s = scan({music()}, {.threads = 3});
  ASSERT_TRUE(s) << s.error().chain();
  EXPECT_EQ(*s, (ScanSummary{0, 0, 0, 0, 6, 6}));
  EXPECT_EQ(log.count("WARN", "writing " + (dir / "artwork").string()), 6u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "artwork"))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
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

// Ways real files differ from what their formats promise, made from clean files.
namespace odd {

std::string synchsafe(std::size_t n) {
  return {static_cast<char>((n >> 21) & 0x7f), static_cast<char>((n >> 14) & 0x7f),
          static_cast<char>((n >> 7) & 0x7f), static_cast<char>(n & 0x7f)};
}

std::string be32(std::size_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

std::string le32(std::size_t n) {
  return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
          static_cast<char>(n >> 24)};
}

// An ID3v2.3 tag of Latin-1 text frames.
std::string id3v23(const std::vector<std::pair<std::string, std::string>>& frames) {
  std::string body;
  for (const auto& [id, text] : frames)
    body += id + be32(text.size() + 1) + std::string(3, '\0') + text;
  return std::string("ID3\x03\x00\x00", 6) + synchsafe(body.size()) + body;
}

std::size_t id3v2_length(const std::string& file) {
  const auto b = [&](int i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(file[i]));
  };
  return 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
}

using Chunks = std::vector<std::pair<std::string, std::string>>;

Chunks riff_chunks(const std::string& wav) {
  Chunks out;
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    std::size_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(wav[at + 4 + i]);
    out.emplace_back(wav.substr(at, 4), wav.substr(at + 8, n));
    at += 8 + n + (n & 1);
  }
  return out;
}

std::string riff(const Chunks& chunks) {
  std::string body = "WAVE";
  for (const auto& [id, data] : chunks)
    body += id + le32(data.size()) + data + (data.size() & 1 ? std::string(1, '\0') : "");
  return "RIFF" + le32(body.size()) + body;
}

// The chunks with one more after the first (fmt ).
std::string with_chunk_after_format(const std::string& wav, const std::string& id) {
  Chunks c = riff_chunks(wav);
  c.insert(c.begin() + 1, {id, ""});
  return riff(c);
}

// The FLAC stream's metadata blocks without a single frame.
std::string flac_metadata_only(const std::string& flac) {
  std::size_t at = 4;
  while (at + 4 <= flac.size()) {
    const auto h = static_cast<unsigned char>(flac[at]);
    const std::size_t n = static_cast<std::size_t>(static_cast<unsigned char>(flac[at + 1])) << 16 |
                          static_cast<std::size_t>(static_cast<unsigned char>(flac[at + 2])) << 8 |
                          static_cast<unsigned char>(flac[at + 3]);
    at += 4 + n;
    if (h & 0x80) break;
  }
  return flac.substr(0, at);
}

}  // namespace odd

// What plays is taken in, with the tags that can be read, whatever the tag reader makes of it;
// what holds no audio is refused like any broken file.
TEST_F(ScanTest, PlayableFilesAreTakenInAndFilesWithoutAudioAreNot) {
  const fs::path made = dir / "made";
  auto encode = [&](const std::string& name, std::vector<std::string> codec) {
    std::vector<std::string> argv = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=duration=2:sample_rate=44100",
                                     "-ac",
                                     "2",
                                     "-metadata",
                                     "title=Made " + name,
                                     "-metadata",
                                     "artist=Maker"};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back((made / name).string());
    fs::create_directories(made);
    auto out = cv::proc::run(argv);
    EXPECT_TRUE(out && out->status.success()) << name << ": " << (out ? out->stdout_text : "");
    return cv::test::read_file(made / name);
  };
  auto put = [&](const std::string& name, const std::string& bytes) {
    cv::test::write_file(music() / name, bytes);
  };
  for (const auto& [name, codec] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"flac.m4a", {"-c:a", "flac", "-strict", "-2", "-f", "mp4"}},
           {"opus.m4a", {"-c:a", "libopus", "-f", "mp4"}},
           {"ac3.m4a", {"-c:a", "ac3", "-f", "mp4"}},
           {"eac3.m4a", {"-c:a", "eac3", "-f", "mp4"}},
           {"rf64.wav", {"-rf64", "always"}}})
    put(name, encode(name, codec));
  const std::string wav = encode("plain.wav", {});
  put("zero-size-chunk.wav", odd::with_chunk_after_format(wav, std::string(4, '\0')));
  put("empty-id3-chunk.wav", odd::with_chunk_after_format(wav, "id3 "));
  // An MP3 whose own tag carries a cover, so its frames lie well past the first look.
  const std::string mp3 =
      cv::test::read_file(copy_of(AudioSpec{.format = "mp3",
                                            .seconds = 2.0,
                                            .tags = {{"title", "Inner"}, {"album", "Kept"}},
                                            .with_cover = true},
                                  made / "covered.mp3"));
  const std::size_t tag_end = odd::id3v2_length(mp3);
  put("two-tags.mp3", odd::id3v23({{"TIT2", "Outer"}, {"TPE1", "Front Tag"}}) + mp3);
  std::string junk;
  for (int i = 0; i < 1500; ++i) junk += "JUNK";
  put("junk.mp3", mp3.substr(0, tag_end) + junk + mp3.substr(tag_end));
  // Headers that promise audio, and none.
  odd::Chunks no_data = odd::riff_chunks(wav);
  for (auto& [id, data] : no_data)
    if (id == "data") data.clear();
  put("header-only.wav", odd::riff(no_data));
  const std::string flac = cv::test::read_file(
      copy_of(AudioSpec{.format = "flac", .tags = {{"title", "F"}}}, made / "f.flac"));
  put("header-only.flac", odd::flac_metadata_only(flac));
  put("tag-only.mp3", mp3.substr(0, tag_end));
  const std::string m4a = encode("faststart.m4a", {"-c:a", "aac", "-movflags", "+faststart"});
  put("no-media-data.m4a", m4a.substr(0, m4a.find("mdat") + 4));

  LogLines log;
  EXPECT_EQ(scan_ok({music()}), (ScanSummary{9, 0, 0, 0, 4, 13}));

  struct Case {
    const char* name;
    const char* format;
    const char* title;
    std::uint32_t rate;
  } taken[] = {{"flac.m4a", "M4A", "Made flac.m4a", 44100},
               {"opus.m4a", "M4A", "Made opus.m4a", 48000},
               {"ac3.m4a", "M4A", "Made ac3.m4a", 44100},
               {"eac3.m4a", "M4A", "Made eac3.m4a", 44100},
               {"rf64.wav", "WAV", "Made rf64.wav", 44100},
               {"zero-size-chunk.wav", "WAV", "Made plain.wav", 44100},
               {"empty-id3-chunk.wav", "WAV", "Made plain.wav", 44100},
               {"two-tags.mp3", "MP3", "Outer", 44100},
               {"junk.mp3", "MP3", "Inner", 44100}};
  for (const auto& c : taken) {
    auto row = db::track_by_path(db(), (music() / c.name).string());
    ASSERT_TRUE(row && *row) << c.name;
    const db::Track& t = **row;
    EXPECT_EQ(t.format, c.format) << c.name;
    EXPECT_EQ(t.title, c.title) << c.name;
    EXPECT_EQ(t.sample_rate, c.rate) << c.name;
    EXPECT_EQ(t.channels, 2) << c.name;
    EXPECT_NEAR(static_cast<double>(t.duration_ms), 2000.0, 120.0) << c.name;
    const std::string name = c.name;
    // Tags read where the reader stopped short, or from what playback reads.
    if (name.ends_with(".m4a") || name.starts_with("rf64") || name.find("chunk") != name.npos) {
      EXPECT_EQ(t.artist, "Maker") << c.name;
    }
    // And the player plays it.
    auto plays = ffmpeg::probe_playable((music() / c.name).string());
    EXPECT_TRUE(plays) << c.name << ": " << plays.error().chain();
  }
  EXPECT_EQ((*db::track_by_path(db(), (music() / "two-tags.mp3").string()))->artist, "Front Tag");
  EXPECT_EQ((*db::track_by_path(db(), (music() / "junk.mp3").string()))->album, "Kept");
  for (const char* name :
       {"header-only.wav", "header-only.flac", "tag-only.mp3", "no-media-data.m4a"}) {
    EXPECT_FALSE(*db::track_by_path(db(), (music() / name).string())) << name;
    EXPECT_EQ(log.count("WARN", "scan failed for file path=" + (music() / name).string()), 1u)
        << name;
  }
}

// Real files as taggers left them: the ones whose audio was cut away are refused, the others
// come in with their tags.
TEST_F(ScanTest, RealFilesWithoutAudioAreRefusedAndTheRestComeIn) {
  const fs::path corpus = fs::path(CV_TEST_SOURCE_DIR) / "tests/fixtures/corpus/mutagen";
  for (const char* name : {"52-overwritten-metadata.flac", "bad-POPM-frame.mp3",
                           "variable-block.flac", "silence-44-s.mp3"}) {
    fs::create_directories(music());
    fs::copy_file(corpus / name, music() / name);
    fs::permissions(music() / name, fs::perms::owner_write, fs::perm_options::add);
  }
  LogLines log;
  EXPECT_EQ(scan_ok({music()}), (ScanSummary{2, 0, 0, 0, 2, 4}));
  auto flac = db::track_by_path(db(), (music() / "variable-block.flac").string());
  ASSERT_TRUE(flac && *flac);
  EXPECT_EQ((*flac)->title, "DIVE FOR YOU");
  EXPECT_EQ((*flac)->artist, "Boom Boom Satellites");
  auto mp3 = db::track_by_path(db(), (music() / "silence-44-s.mp3").string());
  ASSERT_TRUE(mp3 && *mp3);
  EXPECT_EQ((*mp3)->title, "Silence");
  for (const char* name : {"52-overwritten-metadata.flac", "bad-POPM-frame.mp3"})
    EXPECT_EQ(log.count("WARN", "scan failed for file path=" + (music() / name).string()), 1u)
        << name;
}

// Files the scan cannot take are errors every time, and never rows that come and go.
TEST_F(ScanTest, FilesThatCannotBeTracksAreErrorsScanAfterScan) {
  copy_of(AudioSpec{.format = "mp3", .tags = {}}, music() / "good.mp3");
  // Real audio, but its row would hold a path with U+FFFD in place of the byte.
  copy_of(AudioSpec{.format = "mp3", .tags = {}}, music() / "sub" / "bad\xff name.mp3");
  cv::test::write_file(music() / "empty.wav", "");
  std::mt19937 random(3);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  cv::test::write_file(music() / "noise.wav", noise);
  for (int round = 0; round < 2; ++round) {
    LogLines log;
    auto s = scan_ok({music()});
    EXPECT_EQ(s, (ScanSummary{round == 0 ? 1u : 0u, 0, round == 0 ? 0u : 1u, 0, 3, 4}))
        << "round " << round;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 1) << "round " << round;
    // The file itself is named, its byte shown as U+FFFD.
    EXPECT_EQ(log.count("WARN", "path=" + (music() / "sub").string() +
                                    "/bad\xef\xbf\xbd name.mp3 error=the file's name is not "
                                    "valid UTF-8"),
              1u);
  }
}

}  // namespace
}  // namespace cv::core::library
