// The scan's covers: tracks with one picture share one cover file, albums read at once get
// a file each, every picture keeps its own bytes, and a cover that cannot be written whole is
// never named.

#include <gtest/gtest.h>

#include "scan_fixture.hpp"

namespace cv::core::library {
namespace {

using namespace corvane::wire;

using cv::test::AudioSpec;
using cv::test::copy_of;
namespace fs = std::filesystem;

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

// One reading thread, pictures longer and shorter in turn: each cover holds its own picture's
// bytes, none of a longer one read before it on that thread.
TEST_F(ScanTest, PicturesOfEverySizeInTurnEachKeepTheirOwnBytes) {
  std::vector<std::pair<fs::path, std::string>> tracks;
  int n = 0;
  for (const std::size_t size : {3000u, 40u, 5000u, 4999u, 12u, 70000u}) {
    std::string picture = "\x89PNG" + std::string(size, static_cast<char>('a' + n));
    const fs::path file = copy_of(AudioSpec{.format = "flac", .tags = {{"title", "T"}}},
                                  music() / fmt::format("album{}", n) / "1.flac");
    set_picture(file, picture);
    tracks.emplace_back(file, std::move(picture));
    ++n;
  }
  auto s = scan({music()}, {.threads = 1});
  ASSERT_TRUE(s) << s.error().chain();
  EXPECT_EQ(s->added, tracks.size());
  for (const auto& [file, picture] : tracks) {
    auto row = db::track_by_path(db(), file.string());
    ASSERT_TRUE(row && *row && (*row)->art_path) << file;
    EXPECT_EQ(cv::test::read_file(*(*row)->art_path), picture) << file;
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

}  // namespace
}  // namespace cv::core::library
