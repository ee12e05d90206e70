/*
 * Checks how audio files are recognised and how their tags and sound properties become a FileTags
 * value. The table tests feed the extension check and the text parsers plain strings, and the last
 * test gives the JSON writer values set by hand, so these run without ffmpeg. The fixture tests
 * put a file in a temporary directory, from ffmpeg, from raw bytes or through TagLib edits, and
 * read it back. Where a good file is expected they go through the fixture's read(), which records
 * a failure and carries on with empty tags. Tests of bad input call read_file_tags directly
 * because they need the error itself.
 */
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <sys/stat.h>

#include <fstream>
#include <random>

#include "cv/base/json_writer.hpp"
#include "cv/base/process.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/file_tags.hpp"
#include "library_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "tag_shapes.hpp"
#include "wire/scan_json.hpp"

namespace cv::core::library {
namespace {

using namespace corvane::wire;

using cv::test::AudioSpec;
using cv::test::copy_of;
namespace fs = std::filesystem;

// Letter case is ignored and only the last extension counts: "a.tar.flac" passes, "x.mp3.part"
// does not. A name that is nothing but a dot and letters, such as ".flac", has no extension. None
// of these paths has to exist, and a byte that is not ASCII after the dot is simply no match.
TEST(AudioFiles, JudgedByTheExtensionAlone) {
  struct Case {
    const char* path;
    bool audio;
  } cases[] = {
      {"Song.FLAC", true},  {"a.Mp3", true},    {"/m/x.m4a", true},   {"x.aac", true},
      {"x.ogg", true},      {"x.wav", true},    {"x.opus", true},     {"track.wma", false},
      {"notes.txt", false}, {".flac", false},   {"flac", false},      {"music", false},
      {"..", false},        {"/m/dir/", false}, {"a.tar.flac", true}, {"x.mp3.part", false},
      {"x.\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_audio_file(c.path), c.audio) << c.path;
}

// A plain number is digits with at most one leading plus, and the whole text must fit: a space, a
// slash or a non-ASCII digit gives nothing. The limit is the 32-bit range, so 4294967295 is kept
// and 4294967296 gives nothing instead of wrapping to 0.
TEST(TagText, NumbersGainsPeaksAndYears) {
  struct NumberCase {
    const char* text;
    std::optional<std::uint32_t> value;
  } numbers[] = {{"03", 3},          {"+3", 3}, {"3/12", {}}, {"-1", {}},
                 {"", {}},           {"+", {}}, {" 3", {}},   {"4294967295", 4294967295u},
                 {"4294967296", {}}, {"٣", {}}};
  for (const auto& c : numbers) EXPECT_EQ(parse_tag_number(c.text), c.value) << c.text;
  // Track and disc numbers also take "N/M", the number-and-total form ID3 writes.
  NumberCase positions[] = {{"3/12", 3}, {"03/", 3},  {"+3/12", 3}, {"3", 3},
                            {"/12", {}}, {"3/x", {}}, {"3/-1", {}}};
  // The total is checked as well as the number: "3/x" and "3/-1" give nothing though the 3 is
  // readable, while an empty total as in "03/" is accepted.
  for (const auto& c : positions) EXPECT_EQ(parse_position_number(c.text), c.value) << c.text;

  // Each text goes through both parsers to pin where they differ. A gain may have a decimal comma
  // and a trailing "dB" in exactly that case, even doubled as in "-6.48dBdB"; a peak takes
  // neither, so "0,98" is a gain of 0.98 but no peak. Spaces around the number are ignored by
  // both, unlike in track numbers.
  struct RealCase {
    const char* text;
    std::optional<double> gain;
    std::optional<double> peak;
  } reals[] = {
      {"-7.5 dB", -7.5, {}},  {"+1,25 dB", 1.25, {}}, {"-7.5 db", {}, {}}, {"-6.48dBdB", -6.48, {}},
      {" 0.98 ", 0.98, 0.98}, {"0,98", 0.98, {}},     {"", {}, {}},        {"dB", {}, {}},
      {"1e2", 100.0, 100.0},  {"+0.5", 0.5, 0.5},     {"--1", {}, {}}};
  for (const auto& c : reals) {
    // Doubles are compared exactly, so the parser has to give the same value as the compiler does
    // for the literal.
    EXPECT_EQ(parse_gain_text(c.text), c.gain) << c.text;
    EXPECT_EQ(parse_peak_text(c.text), c.peak) << c.text;
  }

  // The year is taken only when the rest of the date holds up: month 13 loses the year too, with
  // or without a note behind it. A note needs a space before it, so "1999 (reissue)" gives 1999
  // and "2004-05-01(x)" gives nothing.
  struct YearCase {
    const char* text;
    std::optional<std::uint32_t> year;
  } years[] = {{"2004-05-01", 2004},
               {"1999", 1999},
               {"2004-05", 2004},
               {"2004-05-01T10:20:30", 2004},
               {"2004-13-01", {}},
               {"May 2004", {}},
               {"99", {}},
               {"2004/05/01", {}},
               // A note after the date, as some taggers write one.
               {"2001-03-18 (recorded)", 2001},
               {"1999 (reissue)", 1999},
               {"2004-05-01 x", 2004},
               {"2004-13-01 (recorded)", {}},
               {"2004-05-01(x)", {}}};
  for (const auto& c : years) EXPECT_EQ(year_of_date_text(c.text), c.year) << c.text;
}

class TagReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies below may use ffmpeg without
    // asking again.
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  // The check is non-fatal because a fatal one cannot be used in a function that returns a value.
  // On failure the caller gets empty tags, and its own expectations then fail too, after the error
  // chain has been printed.
  FileTags read(const fs::path& p) {
    auto r = read_file_tags(p);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(r) << r.error().chain();
    return r ? *r : FileTags{};
  }
  // GoogleTest builds a new fixture object for each test, so file names can repeat between tests
  // without clashing.
  cv::test::TempDir dir;
};

// The name tells the container, not the codec: ALAC reads as "M4A" just as AAC does, and only the
// bit depth of 16 sets it apart in this table.
TEST_F(TagReaderTest, EveryFixtureFormatNamesItselfAndReadsItsTags) {
  struct Case {
    const char* format;
    const char* name;
    std::optional<std::uint32_t> bits;
  } cases[] = {{"flac", "FLAC", 16}, {"mp3", "MP3", {}},  {"m4a", "M4A", {}},
               {"alac", "M4A", 16},  {"ogg", "OGG", {}},  {"opus", "OPUS", {}},
               {"wav", "WAV", 16},   {"aiff", "AIFF", 16}};
  for (const auto& c : cases) {
    AudioSpec audio{
        .format = c.format, .seconds = 2.0, .tags = {{"title", "Tone"}, {"artist", "Sine"}}};
    const auto p = copy_of(audio, dir / (std::string("t.") + cv::test::audio_extension(c.format)));
    auto t = read(p);
    EXPECT_EQ(t.format, c.name) << c.format;
    EXPECT_EQ(t.title, "Tone") << c.format;
    EXPECT_EQ(t.artist, "Sine") << c.format;
    // Lossy encoders work in whole frames and may pad the ends, so the length is allowed to be 120
    // ms off two seconds.
    EXPECT_NEAR(static_cast<double>(t.duration_ms), 2000.0, 120.0) << c.format;
    EXPECT_EQ(t.channels, 2) << c.format;
    // Opus decodes at 48 kHz whatever rate the source had.
    EXPECT_EQ(t.sample_rate, std::string(c.format) == "opus" ? 48000u : 44100u) << c.format;
    if (c.bits) {
      EXPECT_EQ(t.bit_depth, c.bits) << c.format;
    } else if (std::string(c.format) == "mp3" || std::string(c.format) == "ogg") {
      // Only MP3 and Ogg Vorbis are held to having no bit depth; for m4a and opus the empty table
      // entry means that it is not checked.
      EXPECT_FALSE(t.bit_depth) << c.format;
    }
    EXPECT_EQ(t.file_size, fs::file_size(p)) << c.format;
    EXPECT_GT(t.mtime, 0) << c.format;
  }
}

// An old media player wrote frames of size zero ahead of the good ones; TagLib's reader
// stops at the first, and the file came into the library untagged.
TEST_F(TagReaderTest, FramesAfterAZeroSizeId3v2FrameAreRead) {
  const auto p = cv::test::id3v2_on_real_audio(
      fs::path(CV_TEST_SOURCE_DIR) / "tests/fixtures/corpus/mutagen/bad-POPM-frame.mp3",
      dir / "bad-POPM-frame.mp3");
  const auto t = read(p);
  EXPECT_EQ(t.title, "Emit and exude");
  EXPECT_EQ(t.artist, "she");
  EXPECT_EQ(t.album, "emit and exude");
  EXPECT_EQ(t.track_no, 4u);
  EXPECT_EQ(t.year, 2004u);
  EXPECT_TRUE(t.genre);
}

// UTF-16 text becomes UTF-8 under the one rule: a pair is its character, and a lone surrogate
// (which TagLib's own converter answers with no text at all) is U+FFFD with the rest kept.
TEST_F(TagReaderTest, Utf16TextKeepsWhatALoneSurrogateStandsAmong) {
  namespace sh = cv::test::shapes;
  // UTF-16 little-endian after its byte-order mark.
  auto frame = [](std::string_view id, std::string_view utf16le) {
    // Encoding byte 1 announces UTF-16 with a byte-order mark, and FF FE marks it as
    // little-endian.
    return sh::frame(3, id, std::string("\x01\xFF\xFE", 3) + std::string(utf16le));
  };
  // The title holds the units 0061 D800 0062, a high surrogate with no partner between two
  // letters. The artist holds D83D DE00, the pair for U+1F600, then "z". Lengths are given because
  // the bytes include zeros, and the literal is split before "b" because a hex escape would
  // swallow that letter as another digit.
  const std::string tag = sh::id3v2(3,
                                    {frame("TIT2", std::string("a\0\0\xD8"
                                                               "b\0",
                                                               6)),
                                     frame("TPE1", std::string("\x3D\xD8\x00\xDE"
                                                               "z\0",
                                                               6))},
                                    0, 0);
  const fs::path tagged = dir / "tag.id3";
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // next line uses the file.
  std::ofstream(tagged, std::ios::binary) << tag;
  const auto t = read(cv::test::id3v2_on_real_audio(tagged, dir / "surrogates.mp3"));
  EXPECT_EQ(t.title,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(t.artist, "\xF0\x9F\x98\x80z");
}

// Old Windows taggers wrote UTF-16 without a byte-order mark. In a second leading tag it is
// read from that tag's own bytes, never from the frame in the same place of the tag ahead.
TEST_F(TagReaderTest, Utf16WithoutAByteOrderMarkInASecondLeadingTagIsItsOwn) {
  namespace sh = cv::test::shapes;
  const fs::path p = dir / "bomless-behind.mp3";
  // Both tags start with a frame at the same offset, the first with a byte-order mark and the
  // second without, so text fetched from the wrong tag would show up as the album. mp3_audio
  // strips the tag ffmpeg wrote, which leaves these two as the only leading ones.
  cv::test::write_file(p, sh::id3v2(3, {sh::frame(3, "TIT2", sh::utf16("New Title"))}) +
                              sh::id3v2(3, {sh::frame(3, "TALB", sh::utf16("Old Album", false))}) +
                              sh::mp3_audio(dir / "audio.mp3"));
  const auto t = read(p);
  EXPECT_EQ(t.title, "New Title");
  EXPECT_EQ(t.album, "Old Album");
}

// TagLib leaves MP4 freeform items out of its property map; taggers write the ReplayGain
// names in either case.
TEST_F(TagReaderTest, ReplayGainStandsInMp4FreeformItemsOfEitherCase) {
  const auto p = copy_of(AudioSpec{.format = "m4a", .tags = {{"title", "Tone"}}}, dir / "rg.m4a");
  {
    TagLib::MP4::File f(p.c_str());
    ASSERT_TRUE(f.isValid());
    // Freeform items are keyed by "----", a domain and a name, joined with colons.
    auto set = [&](const char* name, const char* value) {
      f.tag()->setItem(TagLib::String("----:com.apple.iTunes:") + name,
                       TagLib::MP4::Item(TagLib::StringList(value)));
    };
    set("replaygain_track_gain", "-6.48 dB");
    set("replaygain_track_peak", "0.988");
    set("REPLAYGAIN_ALBUM_GAIN", "-7,5 dB");
    set("Replaygain_Album_Peak", "1.0");
    ASSERT_TRUE(f.save());
  }
  const auto t = read(p);
  EXPECT_EQ(t.rg_track_gain, -6.48);
  EXPECT_EQ(t.rg_track_peak, 0.988);
  // The comma in "-7,5 dB" is read as a decimal point here too.
  EXPECT_EQ(t.rg_album_gain, -7.5);
  EXPECT_EQ(t.rg_album_peak, 1.0);
}

TEST_F(TagReaderTest, ItemTextsBecomeValues) {
  struct Case {
    const char* what;
    const char* format;
    std::vector<std::pair<std::string, std::string>> tags;
    // A plain function pointer is enough because the lambdas capture nothing; each gets the
    // finished tags.
    void (*check)(const FileTags&);
  } cases[] = {
      {"blank title gives the stem",
       "mp3",
       {{"title", "   "}},
       [](const FileTags& t) { EXPECT_EQ(t.title, "01 Intro"); }},
      {"no tags at all",
       "wav",
       {},
       [](const FileTags& t) {
         EXPECT_EQ(t.title, "01 Intro");
         EXPECT_FALSE(t.artist);
         EXPECT_FALSE(t.track_no);
       }},
      {"spaces around a title are kept",
       "flac",
       {{"title", " Padded "}},
       [](const FileTags& t) { EXPECT_EQ(t.title, " Padded "); }},
      {"track 03, disc +2, full date",
       "flac",
       {{"track", "03"}, {"disc", "+2"}, {"date", "2004-05-01"}},
       [](const FileTags& t) {
         EXPECT_EQ(t.track_no, 3u);
         EXPECT_EQ(t.disc_no, 2u);
         EXPECT_EQ(t.year, 2004u);
       }},
      {"track 3/12 reads as 3, disc -1 as nothing",
       "flac",
       {{"track", "3/12"}, {"disc", "-1"}},
       [](const FileTags& t) {
         // The track goes by the number-and-total rule, so the 12 is dropped; a negative disc is
         // left unset, not turned into a large unsigned number.
         EXPECT_EQ(t.track_no, 3u);
         EXPECT_FALSE(t.disc_no);
       }},
      {"a year item without a date",
       "flac",
       {{"year", "1999"}},
       [](const FileTags& t) { EXPECT_EQ(t.year, 1999u); }},
      {"ReplayGain in Vorbis comments",
       "flac",
       {{"REPLAYGAIN_TRACK_GAIN", "-7.5 dB"},
        {"REPLAYGAIN_TRACK_PEAK", "0.98"},
        {"REPLAYGAIN_ALBUM_GAIN", "+1,25 dB"},
        {"REPLAYGAIN_ALBUM_PEAK", "0,98"}},
       [](const FileTags& t) {
         EXPECT_EQ(t.rg_track_gain, -7.5);
         EXPECT_EQ(t.rg_track_peak, 0.98);
         EXPECT_EQ(t.rg_album_gain, 1.25);
         // The comma that is fine in the album gain makes the peak unreadable, so the field stays
         // empty.
         EXPECT_FALSE(t.rg_album_peak);
       }},
      {"ReplayGain in ID3v2 user text frames",
       "mp3",
       {{"REPLAYGAIN_TRACK_GAIN", "-6,48 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-7.5 db"}},
       [](const FileTags& t) {
         EXPECT_EQ(t.rg_track_gain, -6.48);
         // "db" in lower case is not the unit the gain parser accepts.
         EXPECT_FALSE(t.rg_album_gain);
       }},
      {"album, album artist, genre and sort keys",
       "mp3",
       {{"album", "Al"}, {"album_artist", "AA"}, {"genre", "Jazz"}, {"artist-sort", "Sorted"}},
       [](const FileTags& t) {
         EXPECT_EQ(t.album, "Al");
         EXPECT_EQ(t.album_artist, "AA");
         EXPECT_EQ(t.genre, "Jazz");
       }},
  };
  for (const auto& c : cases) {
    // The checks sit in shared lambdas, so without this trace a failure would not say which case
    // it belongs to.
    SCOPED_TRACE(c.what);
    AudioSpec audio{.format = c.format, .tags = c.tags};
    const auto p =
        copy_of(audio, dir / (std::string("01 Intro.") + cv::test::audio_extension(c.format)));
    c.check(read(p));
    // Cases of one format share a file name; removing the file keeps one case's tags away from the
    // next.
    fs::remove(p);
  }
}

// Adds APIC frames (type, MIME) to an MP3 with TagLib, as ffmpeg cannot choose the type.
void add_pictures(
    const fs::path& p,
    std::vector<std::pair<TagLib::ID3v2::AttachedPictureFrame::Type, std::string>> pics) {
  TagLib::MPEG::File f(p.c_str());
  // Passing true makes TagLib create the tag when the file has none.
  auto* tag = f.ID3v2Tag(true);
  int n = 0;
  for (const auto& [type, mime] : pics) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setType(type);
    frame->setMimeType(mime);
    // The content numbers the pictures in the order they were added, so the bytes read back tell
    // which one was chosen.
    const std::string bytes = "picture-" + std::to_string(n++);
    frame->setPicture(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
    // The tag takes ownership of the frame, so it must not be deleted here.
    tag->addFrame(frame);
  }
  // A fatal check needs a void function, and it leaves only this helper: the calling test still
  // goes on to read the file.
  ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2));
}

std::string art_text(const FileTags& t) {
  return t.art ? std::string(t.art->begin(), t.art->end()) : "<none>";
}

// With a back cover first and a front cover second, "picture-1" must win; with a back cover alone,
// "picture-0" does. The MIME type is passed on as the tag gives it, even for a GIF, and an empty
// one becomes no value.
TEST_F(TagReaderTest, ThePictureIsTheFirstFrontCoverElseTheFirst) {
  using T = TagLib::ID3v2::AttachedPictureFrame;
  struct Case {
    const char* what;
    std::vector<std::pair<T::Type, std::string>> pics;
    std::string art;
    std::optional<std::string> mime;
  } cases[] = {
      {"only a back cover", {{T::BackCover, "image/png"}}, "picture-0", "image/png"},
      {"back before front",
       {{T::BackCover, "image/png"}, {T::FrontCover, "image/jpeg"}},
       "picture-1",
       "image/jpeg"},
      {"a GIF is still read", {{T::FrontCover, "image/gif"}}, "picture-0", "image/gif"},
      {"no MIME type", {{T::FrontCover, ""}}, "picture-0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = copy_of(AudioSpec{.format = "mp3", .tags = {}}, dir / "p.mp3");
    add_pictures(p, c.pics);
    auto t = read(p);
    EXPECT_EQ(art_text(t), c.art);
    EXPECT_EQ(t.art_mime, c.mime);
  }
}

// The extension check alone would accept both names; here the reader has to recognise FLAC data
// under .mp3 and Ogg data under .m4a.
TEST_F(TagReaderTest, TheKindComesFromTheContentNotTheName) {
  const auto p =
      copy_of(AudioSpec{.format = "flac", .tags = {{"title", "Really FLAC"}}}, dir / "wrong.mp3");
  auto t = read(p);
  EXPECT_EQ(t.format, "FLAC");
  EXPECT_EQ(t.title, "Really FLAC");
  const auto q =
      copy_of(AudioSpec{.format = "ogg", .tags = {{"title", "Vorbis"}}}, dir / "wrong.m4a");
  EXPECT_EQ(read(q).format, "OGG");
}

// An ADTS stream has no file header stating its length, so the duration has to come from the
// frames. The 48000 Hz rate differs from the 44100 Hz expected of most other fixtures, so a fixed
// default would be noticed.
TEST_F(TagReaderTest, AdtsStreamsTakeTheirPropertiesFromTheFrameHeaders) {
  const auto p = dir / "raw.aac";
  auto out = cv::proc::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                            "-i", "sine=duration=2:sample_rate=48000", "-ac", "2", "-c:a", "aac",
                            "-f", "adts", p.string()});
  ASSERT_TRUE(out && out->status.success());
  auto t = read(p);
  EXPECT_EQ(t.format, "AAC");
  EXPECT_NEAR(static_cast<double>(t.duration_ms), 2000.0, 120.0);
  EXPECT_EQ(t.sample_rate, 48000u);
  EXPECT_EQ(t.channels, 2);
  // Only its presence is checked, since the exact rate is up to the encoder.
  EXPECT_TRUE(t.bitrate_kbps);
}

TEST_F(TagReaderTest, HostileFilesAreErrorsOfTheirOwn) {
  const auto good =
      copy_of(AudioSpec{.format = "flac", .tags = {}, .with_cover = true}, dir / "good.flac");
  const std::string bytes = cv::test::read_file(good);
  // The ID3 header in "huge-id3.mp3" claims 7F 7F 7F 7F, which at seven bits a byte is 268435455
  // bytes, while 64 follow. Contents with zero bytes are built with explicit lengths, or they
  // would end at the first zero.
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"noise.mp3", std::string(4096, '\x5a')},
      {"empty.flac", ""},
      {"truncated.flac", bytes.substr(0, 200)},
      {"header-only.flac", "fLaC"},
      {"huge-id3.mp3", std::string("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10) + std::string(64, '\0')},
      {"ogg-garbage.ogg", "OggS" + std::string(200, '\x01')},
      {"mp4-garbage.m4a", std::string("\0\0\0\x20"
                                      "ftypM4A ",
                                      12) +
                              std::string(300, '\xff')},
      {"riff-garbage.wav", "RIFF\xff\xff\xff\x7fWAVEfmt " + std::string(100, '\x7f')},
  };
  for (const auto& c : cases) {
    cv::test::write_file(dir / c.name, c.content);
    auto r = read_file_tags(dir / c.name);
    // Never a crash; a failure names the step and the file.
    if (!r) {
      const auto& outer = r.error().outermost();
      EXPECT_TRUE(outer.starts_with("opening ") || outer.starts_with("reading "))
          << c.name << ": " << outer;
      EXPECT_NE(outer.find(c.name), std::string::npos) << outer;
    }
  }
  EXPECT_FALSE(read_file_tags(dir / "noise.mp3"));
  auto missing = read_file_tags(dir / "missing.flac");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "opening " + (dir / "missing.flac").string());
  EXPECT_EQ(missing.error().cause(), "No such file or directory");
}

// A file is a track only when its audio can be read; a name is no proof.
TEST_F(TagReaderTest, FilesThatAreNotAudioAreNotRead) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty.wav", ""},
      {"noise.wav", noise},
      {"empty.mp3", ""},
      {"noise.ogg", noise},
      {"text.flac", "just some words"},
      {"noise.m4a", noise},
  };
  for (const auto& c : cases) {
    cv::test::write_file(dir / c.name, c.content);
    auto r = read_file_tags(dir / c.name);
    // Unlike with the damaged files above, success is a failure here. The loop must then move on,
    // because a successful result has no error to inspect.
    if (r) {
      ADD_FAILURE() << c.name << " read as " << r->format << ", " << r->duration_ms << " ms";
      continue;
    }
    const auto& outer = r.error().outermost();
    EXPECT_TRUE(outer == "opening " + (dir / c.name).string() ||
                outer == "reading " + (dir / c.name).string())
        << c.name << ": " << outer;
  }
}

// Opening a FIFO for reading waits for a writer; the reader must refuse it at once.
TEST_F(TagReaderTest, OnlyRegularFilesAreOpened) {
  const fs::path fifo = dir / "pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = read_file_tags(fifo);
  ASSERT_FALSE(r);
  // The chain is this one sentence with no "opening" step around it. A reader that did a blocking
  // open first would hang the test instead of failing it.
  EXPECT_EQ(r.error().chain(), fifo.string() + " is not a regular file");
  auto dir_read = read_file_tags(dir.path());
  EXPECT_FALSE(dir_read);
}

// The interface reads this object: every key in this order, the picture as byte values
// where a row has its art_path.
TEST(FileTagsJson, EveryFieldInItsPlace) {
  // Some fields are left unset on purpose: the whole-string comparison then fixes both the key
  // order and that an unset field is written as null, not left out. The art byte 255 shows that
  // bytes are written unsigned.
  FileTags t;
  t.path = "/m/x.flac";
  t.title = "T";
  t.artist = "A";
  t.track_no = 1;
  t.duration_ms = 3;
  t.channels = 2;
  t.format = "FLAC";
  t.genre = "G";
  t.art = std::vector<std::uint8_t>{1, 255};
  t.art_mime = "image/png";
  t.file_size = 9;
  t.mtime = 10;
  t.rg_track_gain = -1.5;
  t.sort_album = "SL";
  json::Writer w;
  write_file_tags_json(w, t);
  EXPECT_EQ(w.str(),
            "{\"path\":\"/m/x.flac\",\"title\":\"T\",\"artist\":\"A\",\"album\":null,"
            "\"album_artist\":null,\"track_no\":1,\"disc_no\":null,\"duration_ms\":3,"
            "\"sample_rate\":null,\"bit_depth\":null,\"channels\":2,\"bitrate_kbps\":null,"
            "\"format\":\"FLAC\",\"year\":null,\"genre\":\"G\",\"art\":[1,255],"
            "\"art_mime\":\"image/png\",\"file_size\":9,\"mtime\":10,\"rg_track_gain\":-1.5,"
            "\"rg_track_peak\":null,\"rg_album_gain\":null,\"rg_album_peak\":null,"
            "\"sort_artist\":null,\"sort_album_artist\":null,\"sort_album\":\"SL\"}");
  // With nothing set, the optional fields are null but the file size is a plain 0.
  FileTags none;
  json::Writer empty;
  write_file_tags_json(empty, none);
  EXPECT_NE(empty.str().find(",\"genre\":null,\"art\":null,\"art_mime\":null,\"file_size\":0,"),
            std::string::npos)
      << empty.str();
}

}  // namespace
}  // namespace cv::core::library
