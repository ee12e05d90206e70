#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "library_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace cv::core::library {
namespace {

using cv::test::AudioSpec;
using cv::test::copy_of;
namespace fs = std::filesystem;

class TagWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  fs::path fixture(const std::string& format, AudioSpec audio = {}) {
    audio.format = format;
    if (audio.tags.empty())
      audio.tags = {{"title", "Old"},       {"artist", "Old Artist"}, {"album", "Old Album"},
                    {"genre", "Old Genre"}, {"date", "1980"},         {"track", "3"}};
    return copy_of(audio, dir / ("t." + cv::test::audio_extension(format)));
  }
  FileTags read(const fs::path& p) {
    auto r = read_file_tags(p);
    EXPECT_TRUE(r) << r.error().chain();
    return r ? *r : FileTags{};
  }
  void write(const fs::path& p, const TagWriteFields& f) {
    auto st = write_tags(p, f);
    ASSERT_TRUE(st) << st.error().chain();
  }
  cv::test::TempDir dir;
};

TagWriteFields title_only(std::string title) {
  TagWriteFields f;
  f.title = std::move(title);
  return f;
}

const TagWriteFields kAll{"New", "New Artist", "New Album", "New Album Artist",
                          7,     1999,         "New Genre"};

TEST_F(TagWriterTest, EveryFixtureFormatTakesAllSevenFieldsAndKeepsItsCover) {
  for (const char* format : {"flac", "mp3", "m4a", "alac", "ogg", "opus", "wav", "aiff"}) {
    AudioSpec audio;
    audio.with_cover = true;
    const auto p = fixture(format, audio);
    const auto before = read(p);
    write(p, kAll);
    const auto t = read(p);
    EXPECT_EQ(t.title, "New") << format;
    EXPECT_EQ(t.artist, "New Artist") << format;
    EXPECT_EQ(t.album, "New Album") << format;
    EXPECT_EQ(t.album_artist, "New Album Artist") << format;
    EXPECT_EQ(t.track_no, 7u) << format;
    EXPECT_EQ(t.year, 1999u) << format;
    EXPECT_EQ(t.genre, "New Genre") << format;
    EXPECT_EQ(t.art, before.art) << format;
    EXPECT_EQ(t.duration_ms, before.duration_ms) << format;
  }
}

TEST_F(TagWriterTest, AbsentFieldsLeaveItemsAndAnEmptyRecordStillSaves) {
  for (const char* format : {"flac", "mp3", "m4a", "ogg"}) {
    const auto p = fixture(format);
    write(p, title_only("Only Title"));
    auto t = read(p);
    EXPECT_EQ(t.title, "Only Title") << format;
    EXPECT_EQ(t.artist, "Old Artist") << format;
    EXPECT_EQ(t.album, "Old Album") << format;
    EXPECT_EQ(t.genre, "Old Genre") << format;
    EXPECT_EQ(t.year, 1980u) << format;
    EXPECT_EQ(t.track_no, 3u) << format;
    write(p, TagWriteFields{});
    t = read(p);
    EXPECT_EQ(t.title, "Only Title") << format;
    EXPECT_EQ(t.artist, "Old Artist") << format;
  }
}

TEST_F(TagWriterTest, AnId3v1OnlyMp3GetsAnId3v2TagWithOnlyTheFieldsWritten) {
  const auto p = fixture("mp3");
  {
    TagLib::MPEG::File f(p.c_str());
    ASSERT_TRUE(f.isValid());
    f.strip(TagLib::MPEG::File::ID3v2 | TagLib::MPEG::File::APE);
    auto* v1 = f.ID3v1Tag(true);
    v1->setTitle("V1 Title");
    v1->setAlbum("V1 Album");
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                       TagLib::File::DoNotDuplicate));
  }
  write(p, title_only("V2 Title"));
  const auto t = read(p);
  EXPECT_EQ(t.title, "V2 Title");
  EXPECT_FALSE(t.album);  // only the ID3v1 tag holds it, and it is no longer read
  TagLib::MPEG::File f(p.c_str());
  ASSERT_TRUE(f.hasID3v1Tag());
  ASSERT_TRUE(f.hasID3v2Tag());
  EXPECT_EQ(f.ID3v1Tag()->title().to8Bit(true), "V1 Title");
  EXPECT_EQ(f.ID3v1Tag()->album().to8Bit(true), "V1 Album");
  EXPECT_TRUE(f.ID3v2Tag()->frameListMap()["TALB"].isEmpty());
}

TEST_F(TagWriterTest, SettingAnItemLeavesExactlyOneValue) {
  const auto mp3 = fixture("mp3");
  {
    TagLib::MPEG::File f(mp3.c_str());
    auto* extra = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
    extra->setText("Second");
    f.ID3v2Tag(true)->addFrame(extra);
    ASSERT_TRUE(f.save());
  }
  write(mp3, title_only("One"));
  {
    TagLib::MPEG::File f(mp3.c_str());
    const auto& frames = f.ID3v2Tag()->frameListMap()["TIT2"];
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames.front()->toString().to8Bit(true), "One");
  }
  const auto flac = fixture("flac");
  {
    TagLib::FLAC::File f(flac.c_str());
    f.xiphComment(true)->addField("TITLE", "Second", false);
    f.xiphComment()->addField("TRACKTOTAL", "12", true);
    ASSERT_TRUE(f.save());
  }
  TagWriteFields numbered = title_only("One");
  numbered.track_no = 7;
  write(flac, numbered);
  TagLib::FLAC::File f(flac.c_str());
  const auto& fields = f.xiphComment()->fieldListMap();
  ASSERT_EQ(fields["TITLE"].size(), 1u);
  EXPECT_EQ(fields["TITLE"].front().to8Bit(true), "One");
  EXPECT_EQ(fields["TRACKNUMBER"].front().to8Bit(true), "7");
  EXPECT_EQ(fields["TRACKTOTAL"].front().to8Bit(true), "12");
}

TEST_F(TagWriterTest, FailuresNameTheirStep) {
  const auto missing = dir / "gone.flac";
  auto st = write_tags(missing, kAll);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(),
            "opening " + missing.string() + " for writing: No such file or directory");
  EXPECT_FALSE(fs::exists(missing));  // never created

  const auto junk = dir / "junk.mp3";
  { std::ofstream(junk) << "not audio at all"; }
  st = write_tags(junk, kAll);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().outermost(), "reading " + junk.string());

  // A FIFO would block the caller (held open for writing, a read never ends).
  const auto fifo = dir / "pipe.flac";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  st = write_tags(fifo, kAll);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(), fifo.string() + " is not a regular file");

  if (::geteuid() != 0) {  // root writes read-only files anyway
    const auto ro = fixture("flac");
    fs::permissions(ro, fs::perms::owner_read);
    st = write_tags(ro, kAll);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().outermost(), "opening " + ro.string() + " for writing");
  }
}

TEST_F(TagWriterTest, ANewTrackNumberKeepsTheTotal) {
  using TagLib::String;
  auto id3_track = [](const fs::path& p) {
    TagLib::MPEG::File f(p.c_str());
    return f.ID3v2Tag()->frameListMap()["TRCK"].front()->toString().to8Bit(true);
  };
  auto set_id3_track = [](const char* text) {
    return [text](const fs::path& p) {
      TagLib::MPEG::File f(p.c_str());
      f.ID3v2Tag(true)->removeFrames("TRCK");
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TRCK", String::UTF8);
      frame->setText(text);
      f.ID3v2Tag()->addFrame(frame);
      ASSERT_TRUE(f.save());
    };
  };
  const struct Case {
    const char* format;
    std::function<void(const fs::path&)> set;
    std::function<std::string(const fs::path&)> stored;
    std::string expected;
  } cases[] = {
      {"mp3", set_id3_track("3/12"), id3_track, "7/12"},
      {"mp3", set_id3_track("3"), id3_track, "7"},
      {"flac",
       [](const fs::path& p) {
         TagLib::FLAC::File f(p.c_str());
         f.xiphComment(true)->addField("TRACKNUMBER", "3/12", true);
         ASSERT_TRUE(f.save());
       },
       [](const fs::path& p) {
         TagLib::FLAC::File f(p.c_str());
         return f.xiphComment()->fieldListMap()["TRACKNUMBER"].front().to8Bit(true);
       },
       "7/12"},
      {"m4a", [](const fs::path&) {},
       [](const fs::path& p) {
         TagLib::MP4::File f(p.c_str());
         const auto pair = f.tag()->item("trkn").toIntPair();
         return std::to_string(pair.first) + "/" + std::to_string(pair.second);
       },
       "7/12"},
  };
  for (const auto& c : cases) {
    AudioSpec audio;
    audio.tags = {{"title", "Old"}, {"track", "3/12"}};
    const auto p = fixture(c.format, audio);
    c.set(p);
    TagWriteFields f;
    f.track_no = 7;
    write(p, f);
    EXPECT_EQ(c.stored(p), c.expected) << c.format;
    EXPECT_EQ(read(p).track_no, 7u) << c.format;
  }
}

TEST_F(TagWriterTest, TheFileIsReplacedWholeKeepingItsModeAndTheLinkToIt) {
  const auto p = fixture("flac");
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(p, mode);
  fs::create_symlink(p, dir / "link.flac");
  write(dir / "link.flac", title_only("Through the link"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.flac"));
  EXPECT_EQ(read(p).title, "Through the link");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::mask, mode);
  EXPECT_EQ(cv::test::names_in(dir.path()), (std::vector<std::string>{"link.flac", "t.flac"}));
}

// TagLib writes in place and drops write errors: on a full disk that answered success over
// a damaged file. The copy fails instead, whichever step runs out of room.
TEST_F(TagWriterTest, AFullDiskFailsTheWriteAndLeavesTheFileAsItWas) {
  const struct {
    const char* what;
    bool room_for_copy;
  } cases[] = {{"no room for the copy", false}, {"room for the copy, not for the tag", true}};
  int n = 0;
  for (const auto& c : cases) {
    cv::test::SmallDisk disk(dir / ("disk" + std::to_string(n++)), 4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs is refused here";
    const auto p =
        copy_of(AudioSpec{.format = "mp3", .tags = {{"title", "Old"}}}, disk.path() / "t.mp3");
    const std::string bytes = cv::test::read_file(p);
    ASSERT_TRUE(disk.leave_free(c.room_for_copy ? bytes.size() + 4096 : 0)) << c.what;
    auto st = write_tags(p, title_only(std::string(512 * 1024, 'x')));
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().outermost(), "saving tags to " + p.string()) << c.what;
    EXPECT_NE(st.error().chain().find("No space left on device"), std::string::npos)
        << st.error().chain();
    EXPECT_TRUE(cv::test::read_file(p) == bytes) << c.what;
    EXPECT_EQ(cv::test::names_in(disk.path()), (std::vector<std::string>{"filler", "t.mp3"}))
        << c.what;
  }
}

}  // namespace
}  // namespace cv::core::library
