/*
 * Exercises write_tags against real audio files: a test builds or copies a file into a temporary
 * folder, writes a TagWriteFields record, then checks the outcome through read_file_tags or by
 * opening the file directly with TagLib. The TagLib route is used to plant tag layouts the
 * fixtures lack and to see individual frames, items and fields that the reader would merge into
 * one value. TagLib file objects sit in inner scopes or lambdas wherever write_tags or the reader
 * follows, so they are closed before the path is opened again. Failure tests compare error text
 * and, where a file existed with content worth keeping, its bytes before and after.
 */
#include <gtest/gtest.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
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
  // A skip raised in SetUp keeps the test body from running, so the bodies can call fixture()
  // without checking for ffmpeg themselves.
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  // The file name depends only on the extension, so two formats that share an extension share one
  // path within a test. The spec is taken by value because the format and perhaps the tags are
  // filled in here.
  fs::path fixture(const std::string& format, AudioSpec audio = {}) {
    audio.format = format;
    // The defaults apply only when the caller gave no tags at all; a spec with a single tag gets
    // just that one, without the other old values.
    if (audio.tags.empty())
      audio.tags = {{"title", "Old"},       {"artist", "Old Artist"}, {"album", "Old Album"},
                    {"genre", "Old Genre"}, {"date", "1980"},         {"track", "3"}};
    return copy_of(audio, dir / ("t." + cv::test::audio_extension(format)));
  }
  // A failed read is recorded as a non-fatal failure and an empty record is returned, so the
  // caller's comparisons still run and no missing value is dereferenced.
  FileTags read(const fs::path& p) {
    auto r = read_file_tags(p);
    EXPECT_TRUE(r) << r.error().chain();
    return r ? *r : FileTags{};
  }
  // A file of the real-world corpus, copied into the test's folder.
  fs::path corpus_copy(const std::string& name) {
    const fs::path to = dir / name;
    // Overwriting lets a test take a fresh copy under the same name; without the option a second
    // copy would throw because the target exists.
    fs::copy_file(fs::path(CV_TEST_SOURCE_DIR) / "tests/fixtures/corpus/mutagen" / name, to,
                  fs::copy_options::overwrite_existing);
    return to;
  }
  // ASSERT_TRUE needs a void function and leaves only this helper: after a failed write the
  // calling test goes on to its own checks.
  void write(const fs::path& p, const TagWriteFields& f) {
    auto st = write_tags(p, f);
    ASSERT_TRUE(st) << st.error().chain();
  }
  cv::test::TempDir dir;
};

// All fields but the title stay unset, which asks the writer to leave those items as they are, not
// to clear them.
TagWriteFields title_only(std::string title) {
  TagWriteFields f;
  f.title = std::move(title);
  return f;
}

// Positional initialisation, so the order of the members matters: 7 lands in the track number and
// 1999 in the year. A member inserted in the middle would shift the values after it.
const TagWriteFields kAll{"New", "New Artist", "New Album", "New Album Artist",
                          7,     1999,         "New Genre"};

TEST_F(TagWriterTest, EveryFixtureFormatTakesAllSevenFieldsAndKeepsItsCover) {
  for (const char* format : {"flac", "mp3", "m4a", "alac", "ogg", "opus", "wav", "aiff"}) {
    AudioSpec audio;
    audio.with_cover = true;
    const auto p = fixture(format, audio);
    // Cover and duration are compared with a reading taken before the write, because their exact
    // values depend on how the fixture was encoded.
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
    // A record with no field set must still count as a successful write and must not undo the
    // title written just before.
    write(p, TagWriteFields{});
    t = read(p);
    EXPECT_EQ(t.title, "Only Title") << format;
    EXPECT_EQ(t.artist, "Old Artist") << format;
  }
}

// The reader took the values from the tag the file had; a first edit that made a new
// primary tag with only the written field showed the rest as gone.
TEST_F(TagWriterTest, ANewPrimaryTagStartsFromTheValuesTheReaderFound) {
  using TagLib::String;
  // Works through the common TagLib::Tag interface, so the same values can go into an ID3v1 tag or
  // a RIFF INFO tag.
  auto set_basic = [](TagLib::Tag* t) {
    t->setTitle("Old Title");
    t->setArtist("Old Artist");
    t->setAlbum("Old Album");
    t->setGenre("Rock");
    t->setYear(1984);
  };
  // make builds a file whose values sit only in the older kind of tag; old_tag_album reopens it
  // after the write, checks that the new primary tag exists and returns the album from the older
  // tag.
  const struct Case {
    const char* what;
    std::function<fs::path()> make;
    std::function<std::string(const fs::path&)> old_tag_album;
  } cases[] = {
      {"MP3 with only ID3v1",
       [&] {
         const auto p = fixture("mp3");
         TagLib::MPEG::File f(p.c_str());
         f.strip(TagLib::MPEG::File::ID3v2 | TagLib::MPEG::File::APE);
         set_basic(f.ID3v1Tag(true));
         // StripOthers drops the tag kinds not named in the mask, and DoNotDuplicate stops TagLib
         // from copying the ID3v1 values into a new ID3v2 tag, which would defeat the setup.
         EXPECT_TRUE(f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                            TagLib::File::DoNotDuplicate));
         return p;
       },
       [](const fs::path& p) {
         TagLib::MPEG::File f(p.c_str());
         EXPECT_TRUE(f.hasID3v2Tag());
         EXPECT_EQ(f.ID3v1Tag()->title().to8Bit(true), "New Title");  // says the same
         return f.ID3v1Tag()->album().to8Bit(true);
       }},
      {"WAV with only RIFF INFO",
       [&] {
         const auto p = fixture("wav");
         TagLib::RIFF::WAV::File f(p.c_str());
         f.strip(TagLib::RIFF::WAV::File::ID3v2);
         set_basic(f.InfoTag());
         EXPECT_TRUE(f.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripOthers));
         return p;
       },
       [](const fs::path& p) {
         TagLib::RIFF::WAV::File f(p.c_str());
         EXPECT_TRUE(f.hasID3v2Tag());
         return f.InfoTag()->album().to8Bit(true);
       }},
      {"Musepack with only ID3v1",
       [&] {
         const auto p = corpus_copy("click.mpc");
         TagLib::MPC::File f(p.c_str());
         f.strip(TagLib::MPC::File::APE);
         set_basic(f.ID3v1Tag(true));
         EXPECT_TRUE(f.save());
         return p;
       },
       [](const fs::path& p) {
         TagLib::MPC::File f(p.c_str());
         EXPECT_TRUE(f.hasAPETag());
         return f.ID3v1Tag()->album().to8Bit(true);
       }},
  };
  for (const auto& c : cases) {
    const auto p = c.make();
    // Checked before the write: the reader must already find the album in the old tag, or the
    // comparisons below would say nothing about values being carried over.
    ASSERT_EQ(read(p).album, "Old Album") << c.what;
    // Only the title is given, so the artist, album, genre and year expected below can come only
    // from the old tag.
    write(p, title_only("New Title"));
    const auto t = read(p);
    EXPECT_EQ(t.title, "New Title") << c.what;
    EXPECT_EQ(t.artist, "Old Artist") << c.what;
    EXPECT_EQ(t.album, "Old Album") << c.what;
    EXPECT_EQ(t.genre, "Rock") << c.what;
    EXPECT_EQ(t.year, 1984u) << c.what;
    // The old tag has to survive the write as well, with its album intact; a writer that moved the
    // values and stripped the old tag would fail here.
    EXPECT_EQ(c.old_tag_album(p), "Old Album") << c.what;
  }
}

// The reader took the cover from the APE tag too; the new ID3v2 tag carries it on.
TEST_F(TagWriterTest, ANewId3v2TagKeepsTheApeTagsCover) {
  const auto p = fixture("mp3");
  // The explicit length covers the eight signature bytes; the text after them is no picture, so
  // the expected image/png cannot depend on decoding the data.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image";
  {
    TagLib::MPEG::File f(p.c_str());
    f.strip(TagLib::MPEG::File::ID3v2 | TagLib::MPEG::File::ID3v1);
    auto* ape = f.APETag(true);
    ape->setArtist("Ape Artist");
    // An APE cover item holds a file name, a zero byte and then the image. The length 10 is the
    // nine characters of "cover.png" plus the terminating zero.
    ape->setData("Cover Art (Front)",
                 TagLib::ByteVector("cover.png", 10) + TagLib::ByteVector(png.data(), png.size()));
    ASSERT_TRUE(f.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
  }
  const auto before = read(p);
  // Without this, two readings that both lack a cover would compare equal further down.
  ASSERT_TRUE(before.art);
  write(p, title_only("New Title"));
  const auto t = read(p);
  EXPECT_EQ(t.artist, "Ape Artist");
  EXPECT_EQ(t.art, before.art);
  EXPECT_EQ(t.art_mime, "image/png");
}

// A reader takes the first item of a kind it meets: an older TYER beside TDRC, an APE "Date"
// beside "Year" or a Vorbis YEAR kept the old year in the library after a save.
TEST_F(TagWriterTest, SettingAFieldReplacesEveryItemOfItsKind) {
  TagWriteFields year;
  year.year = 1999;

  const auto mp3 = fixture("mp3");
  {
    TagLib::MPEG::File f(mp3.c_str());
    auto* tag = f.ID3v2Tag(true);
    // The fixture's own date frame goes first, so the tag ends up with exactly one TYER and one
    // TDRC, added in that order.
    tag->removeFrames("TDRC");
    for (const char* id : {"TYER", "TDRC"}) {
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
      frame->setText("1980");
      // The tag takes ownership of the frame, so it must not be deleted here.
      tag->addFrame(frame);
    }
    // Saving as ID3v2.4 keeps TDRC as it is; in the 2.3 form TagLib would turn it into the older
    // year frame and the pair would be lost.
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4));
  }
  write(mp3, year);
  EXPECT_EQ(read(mp3).year, 1999u);
  {
    TagLib::MPEG::File f(mp3.c_str());
    // Looking up an absent frame id gives an empty list, so this holds whether the frame was never
    // there or was removed.
    EXPECT_TRUE(f.ID3v2Tag()->frameListMap()["TYER"].isEmpty());
    EXPECT_EQ(f.ID3v2Tag()->frameListMap()["TDRC"].size(), 1u);
  }

  const auto ape = corpus_copy("click.mpc");
  {
    TagLib::MPC::File f(ape.c_str());
    f.APETag(true)->addValue("Date", "1980");
    f.APETag()->addValue("Year", "1980");
    ASSERT_TRUE(f.save());
  }
  write(ape, year);
  EXPECT_EQ(read(ape).year, 1999u);
  {
    TagLib::MPC::File f(ape.c_str());
    // TagLib keys APE items in upper case, so the item added as "Date" is looked up as "DATE".
    EXPECT_FALSE(f.APETag()->itemListMap().contains("DATE"));
    EXPECT_EQ(f.APETag()->itemListMap()["YEAR"].toString().to8Bit(true), "1999");
  }

  const auto flac = fixture("flac");
  {
    TagLib::FLAC::File f(flac.c_str());
    f.xiphComment(true)->addField("YEAR", "1980");
    ASSERT_TRUE(f.save());
  }
  write(flac, year);
  {
    TagLib::FLAC::File f(flac.c_str());
    EXPECT_TRUE(f.xiphComment()->fieldListMap()["YEAR"].isEmpty());
    EXPECT_EQ(f.xiphComment()->fieldListMap()["DATE"].front().to8Bit(true), "1999");
  }
}

// The tag reader stops at a frame or field it cannot parse; a save then wrote back only what
// it had read and answered success.
TEST_F(TagWriterTest, ATagReadOnlyInPartIsNeverSaved) {
  // A null cause means that only the outermost step of the error is compared, not the full chain.
  const struct {
    const char* file;
    const char* cause;
  } cases[] = {
      {"bad-POPM-frame.mp3",
       "the ID3v2 tag was read only in part (0 of 10 frames; a frame of "
       "size zero at byte 10)"},
      {"52-too-short-block-size.flac",
       "the Vorbis comment block could not be read whole: a field runs past its end"},
      {"52-overwritten-metadata.flac", nullptr},
  };
  for (const auto& c : cases) {
    // The corpus MP3 lost its audio; its tag goes in front of audio that plays.
    const std::string file = c.file;
    const auto p = file.ends_with(".mp3") ? cv::test::id3v2_on_real_audio(
                                                corpus_copy(file), dir / ("on-audio-" + file))
                                          : corpus_copy(file);
    const std::string bytes = cv::test::read_file(p);
    auto st = write_tags(p, kAll);
    ASSERT_FALSE(st) << c.file;
    if (c.cause)
      EXPECT_EQ(st.error().chain(),
                "reading " + p.string() + ": " + c.cause +
                    "; the tags were not saved, so nothing in the file is lost");
    else  // no audio behind the tag: refused as a broken file
      EXPECT_EQ(st.error().outermost(), "reading " + p.string()) << st.error().chain();
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing the whole binary file.
    EXPECT_TRUE(cv::test::read_file(p) == bytes) << c.file;
  }
}

// Musepack (and Monkey's Audio, whose samples here hold no audio) files may carry an ID3v2 tag
// in front that TagLib does not read as their tag: a save leaves it where and as it is.
TEST_F(TagWriterTest, AnId3v2TagInFrontOfAnApeFileStays) {
  TagLib::ID3v2::Tag front;
  front.setTitle("Front Title");
  front.setArtist("Front Artist");
  // Rendered once in memory, these bytes serve both as the prefix of the test file and as the
  // reference for the comparisons after each save.
  const TagLib::ByteVector id3 = front.render();
  for (const char* name : {"click.mpc"}) {
    const auto p = dir / (std::string("front-") + name);
    {
      std::ofstream out(p, std::ios::binary);
      out.write(id3.data(), id3.size());
      out << cv::test::read_file(corpus_copy(name));
    }
    write(p, kAll);
    const std::string bytes = cv::test::read_file(p);
    EXPECT_EQ(bytes.substr(0, id3.size()), std::string(id3.data(), id3.size())) << name;
    EXPECT_EQ(read(p).title, "New") << name;
    // The second save runs on a file the writer has already saved. The artist must then still be
    // "New Artist" from the first save, not "Front Artist" from the tag in front.
    write(p, title_only("Again"));
    EXPECT_EQ(cv::test::read_file(p).substr(0, id3.size()), std::string(id3.data(), id3.size()))
        << name;
    EXPECT_EQ(read(p).artist, "New Artist") << name;
  }
}

TEST_F(TagWriterTest, SettingAnItemLeavesExactlyOneValue) {
  const auto mp3 = fixture("mp3");
  {
    TagLib::MPEG::File f(mp3.c_str());
    auto* extra = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
    extra->setText("Second");
    // addFrame appends without replacing, so the tag now holds two TIT2 frames, "Old" and
    // "Second".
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
    // The false argument appends, leaving TITLE with two values; the writer has to reduce them to
    // one. TRACKTOTAL is a separate field and must come through a new track number untouched.
    f.xiphComment(true)->addField("TITLE", "Second", false);
    f.xiphComment()->addField("TRACKTOTAL", "12", true);
    ASSERT_TRUE(f.save());
  }
  TagWriteFields numbered = title_only("One");
  numbered.track_no = 7;
  write(flac, numbered);
  TagLib::FLAC::File f(flac.c_str());
  // A reference into the comment owned by f, so f has to stay open until the last check.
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
  // The chain is this sentence alone, with no "opening" or "reading" step before it, unlike the
  // other failures here.
  EXPECT_EQ(st.error().chain(), fifo.string() + " is not a regular file");

  if (::geteuid() != 0) {  // root writes read-only files anyway
    const auto ro = fixture("flac");
    // Replacing a file by rename needs write access only to its folder, so the refusal has to come
    // from opening the file itself for writing.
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
  // Returns a setter that replaces the fixture's TRCK frame with the given raw text. It captures
  // the bare pointer, which is sound for the string literals passed below because they live as
  // long as the program.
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
  // set prepares the stored number, and stored reads it back raw, since the reader's track_no does
  // not show the total. With 7 written, "3/12" must become "7/12", while a plain "3" becomes "7"
  // with no slash.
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
    // The m4a case has an empty setter and relies on this "3/12" for its total; the other cases
    // overwrite the track with their own text.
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
  // Read and write for the owner and read for the group, 0640: a mode set on purpose, so that a
  // replacement file created with default permissions is likely to show.
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(p, mode);
  fs::create_symlink(p, dir / "link.flac");
  // The write goes to the link's path. Replacing that path itself would turn the link into a
  // regular file and leave t.flac with its old title, which the next two checks would catch.
  write(dir / "link.flac", title_only("Through the link"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.flac"));
  EXPECT_EQ(read(p).title, "Through the link");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::mask, mode);
  // The exact listing also proves that no temporary file stays behind in the folder.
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
    // Each case gets its own 4 MiB disk under a numbered name, disk0 and then disk1, so the filler
    // of one cannot affect the other.
    cv::test::SmallDisk disk(dir / ("disk" + std::to_string(n++)), 4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs is refused here";
    const auto p =
        copy_of(AudioSpec{.format = "mp3", .tags = {{"title", "Old"}}}, disk.path() / "t.mp3");
    const std::string bytes = cv::test::read_file(p);
    // With room for the copy, the free space is the file's size plus 4096 bytes: the copy fits,
    // but the title of 524288 bytes does not. In the other case nothing is left free and the copy
    // itself fails.
    ASSERT_TRUE(disk.leave_free(c.room_for_copy ? bytes.size() + 4096 : 0)) << c.what;
    auto st = write_tags(p, title_only(std::string(512 * 1024, 'x')));
    ASSERT_FALSE(st) << c.what;
    // Both cases must report the same outer step, so a caller sees one kind of failure wherever
    // the space ran out.
    EXPECT_EQ(st.error().outermost(), "saving tags to " + p.string()) << c.what;
    EXPECT_NE(st.error().chain().find("No space left on device"), std::string::npos)
        << st.error().chain();
    EXPECT_TRUE(cv::test::read_file(p) == bytes) << c.what;
    // Only the filler and the original may remain: a partly written copy has to be removed on
    // failure, or it would go on taking up the full disk.
    EXPECT_EQ(cv::test::names_in(disk.path()), (std::vector<std::string>{"filler", "t.mp3"}))
        << c.what;
  }
}

}  // namespace
}  // namespace cv::core::library
