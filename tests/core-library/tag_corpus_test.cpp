// Tag saves over files that real taggers and encoders wrote (tests/fixtures/corpus): an edit
// changes the fields it names and nothing else, or is refused with the file left whole. And
// readings of files in the shapes other programs leave: tags as other players show them,
// lengths as the audio holds them, headers that claim what no audio is.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core-db/db_fixture.hpp"
#include "cv/base/process.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/scanner.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "library_fixtures.hpp"
#include "player-engine/engine_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace cv::core::library {
namespace {

namespace fs = std::filesystem;

fs::path corpus() {
  return fs::path(CV_TEST_SOURCE_DIR) / "tests" / "fixtures" / "corpus" / "mutagen";
}

// What TagLib sees in every tag of the file, by property key; empty when it cannot open it.
std::map<std::string, std::vector<std::string>> properties(const fs::path& p) {
  std::map<std::string, std::vector<std::string>> out;
  TagLib::FileRef ref(p.c_str());
  if (ref.isNull()) return out;
  const TagLib::PropertyMap props = ref.file()->properties();
  for (const auto& [key, values] : props)
    for (const auto& v : values) out[key.to8Bit(true)].push_back(v.to8Bit(true));
  for (const auto& key : props.unsupportedData()) out["unsupported:" + key.to8Bit(true)];
  return out;
}

// Every field but the ones the edit names and the file's size and time.
void expect_kept(const FileTags& before, const FileTags& after, const std::string& name,
                 bool year_edited) {
  EXPECT_EQ(after.artist, before.artist) << name;
  EXPECT_EQ(after.album, before.album) << name;
  EXPECT_EQ(after.album_artist, before.album_artist) << name;
  EXPECT_EQ(after.track_no, before.track_no) << name;
  EXPECT_EQ(after.disc_no, before.disc_no) << name;
  if (!year_edited) {
    EXPECT_EQ(after.year, before.year) << name;
  }
  EXPECT_EQ(after.genre, before.genre) << name;
  EXPECT_EQ(after.art, before.art) << name;
  EXPECT_EQ(after.art_mime, before.art_mime) << name;
  EXPECT_EQ(after.rg_track_gain, before.rg_track_gain) << name;
  EXPECT_EQ(after.rg_track_peak, before.rg_track_peak) << name;
  EXPECT_EQ(after.rg_album_gain, before.rg_album_gain) << name;
  EXPECT_EQ(after.rg_album_peak, before.rg_album_peak) << name;
  EXPECT_EQ(after.sort_artist, before.sort_artist) << name;
  EXPECT_EQ(after.sort_album_artist, before.sort_album_artist) << name;
  EXPECT_EQ(after.sort_album, before.sort_album) << name;
  EXPECT_EQ(after.format, before.format) << name;
  EXPECT_EQ(after.duration_ms, before.duration_ms) << name;
  EXPECT_EQ(after.sample_rate, before.sample_rate) << name;
  EXPECT_EQ(after.channels, before.channels) << name;
  EXPECT_EQ(after.bit_depth, before.bit_depth) << name;
}

// Each property TagLib saw before is still there with its values, but those edited.
void expect_properties_kept(const std::map<std::string, std::vector<std::string>>& before,
                            const std::map<std::string, std::vector<std::string>>& after,
                            const std::set<std::string>& edited, const std::string& name) {
  for (const auto& [key, values] : before) {
    if (edited.contains(key)) continue;
    auto it = after.find(key);
    if (it == after.end()) {
      ADD_FAILURE() << name << " lost " << key;
      continue;
    }
    EXPECT_EQ(it->second, values) << name << " " << key;
  }
}

TEST(TagCorpus, AnEditKeepsEveryOtherFieldOrLeavesTheFileAsItWas) {
  ASSERT_TRUE(fs::is_directory(corpus())) << corpus();
  cv::test::TempDir dir;
  // Tags TagLib reads only in part: a save would keep only what it read.
  const std::set<std::string> partly_read = {
      "bad-POPM-frame.mp3",            // a zero-size frame ahead of the good ones
      "52-too-short-block-size.flac",  // a Vorbis comment block longer than its header says
      "52-overwritten-metadata.flac",  // metadata that does not end where the audio begins
  };
  int written = 0;
  for (const auto& entry : fs::directory_iterator(corpus())) {
    const std::string name = entry.path().filename().string();
    const fs::path p = dir.path() / name;
    fs::copy_file(entry.path(), p);
    const std::string bytes = cv::test::read_file(p);
    const auto before = read_file_tags(p);
    const auto props = properties(p);

    TagWriteFields edit;
    edit.title = "Edited Title";
    auto st = write_tags(p, edit);
    if (partly_read.contains(name)) {
      ASSERT_FALSE(st) << name;
      EXPECT_EQ(st.error().outermost(), "reading " + p.string()) << name;
    }
    if (!st) {
      EXPECT_TRUE(cv::test::read_file(p) == bytes) << name << ": " << st.error().chain();
      const std::string outer = st.error().outermost();
      EXPECT_TRUE(outer.starts_with("reading ") || outer.starts_with("saving tags to "))
          << name << ": " << st.error().chain();
      continue;
    }
    ASSERT_TRUE(before) << name << " was written though it cannot be read";
    ++written;
    auto after = read_file_tags(p);
    ASSERT_TRUE(after) << name << ": " << after.error().chain();
    EXPECT_EQ(after->title, "Edited Title") << name;
    expect_kept(*before, *after, name, false);
    expect_properties_kept(props, properties(p), {"TITLE"}, name);

    // A second edit of another field keeps the first and the rest.
    TagWriteFields year;
    year.year = 1987;
    st = write_tags(p, year);
    ASSERT_TRUE(st) << name << ": " << st.error().chain();
    after = read_file_tags(p);
    ASSERT_TRUE(after) << name;
    EXPECT_EQ(after->title, "Edited Title") << name;
    EXPECT_EQ(after->year, 1987u) << name;
    expect_kept(*before, *after, name, true);
  }
  // Most of the corpus is well formed and must be writable.
  EXPECT_GE(written, 25);
}

// ---- shapes other programs leave ----

class ShapesTest : public cv::test::LibraryTest {
 protected:
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
    LibraryTest::SetUp();
  }
  // A file ffmpeg makes from the lavfi source, with the arguments between.
  fs::path ffmpeg(const std::string& name, const std::string& source,
                  std::vector<std::string> args) {
    const fs::path p = dir / name;
    std::vector<std::string> cmd = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                                    "-f",     "lavfi",        "-i",        source};
    cmd.insert(cmd.end(), args.begin(), args.end());
    cmd.insert(cmd.end(), {"-fflags", "+bitexact", p.string()});
    auto r = cv::proc::run(cmd);
    EXPECT_TRUE(r && r->status.success()) << name << ": " << (r ? r->stderr_text : "");
    return p;
  }
  fs::path from_corpus(const std::string& name) {
    fs::copy_file(corpus() / name, dir / name, fs::copy_options::overwrite_existing);
    return dir / name;
  }
  FileTags read(const fs::path& p) {
    auto r = read_file_tags(p);
    EXPECT_TRUE(r) << p.filename() << ": " << r.error().chain();
    return r ? *r : FileTags{};
  }
};

// An ID3v2.3 tag of Latin-1 text frames, as a tagger writes one.
std::string id3v23(const std::vector<std::pair<std::string, std::string>>& frames) {
  std::string body;
  for (const auto& [id, text] : frames) {
    const std::string data = std::string(1, '\0') + text;
    body += id;
    for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>(data.size() >> shift);
    body += std::string(2, '\0') + data;
  }
  std::string tag("ID3\x03\x00\x00", 6);
  for (int shift = 21; shift >= 0; shift -= 7)
    tag += static_cast<char>((body.size() >> shift) & 0x7F);
  return tag + body;
}

// The file with `tag` put in front of it.
void put_in_front(const fs::path& p, const std::string& tag) {
  cv::test::write_file(p, tag + cv::test::read_file(p));
}

// The file without its leading ID3v2 tag.
void without_id3v2(const fs::path& p) {
  const std::string bytes = cv::test::read_file(p);
  cv::test::write_file(p, bytes.substr(cv::test::leading_id3v2(bytes).size()));
}

TEST_F(ShapesTest, TagsReadAsOtherPlayersShowThem) {
  const std::string png("\x89PNG\r\n\x1a\n-cover-", 15);
  // An MP3 as LAME leaves it (an ID3v2 tag naming the encoder alone) that a tagger then gave
  // an APE tag and an ID3v1 tag; and one whose old ID3v2 tag another put a new one before.
  auto encoder_only = [&](bool titled) {
    const fs::path p = ffmpeg(titled ? "titled.mp3" : "encoder.mp3", "sine=d=2",
                              {"-c:a", "libmp3lame", "-b:a", "128k"});
    without_id3v2(p);
    std::vector<std::pair<std::string, std::string>> frames = {{"TSSE", "LAME 3.100"}};
    if (titled) frames.push_back({"TIT2", "ID3v2 Title"});
    put_in_front(p, id3v23(frames));
    TagLib::MPEG::File f(p.c_str());
    auto* ape = f.APETag(true);
    ape->setTitle("APE Title");
    ape->setArtist("APE Artist");
    ape->addValue("REPLAYGAIN_TRACK_GAIN", "-3.5 dB");
    ape->setData("Cover Art (Front)", TagLib::ByteVector("cover.png\0", 10) +
                                          TagLib::ByteVector(png.data(), png.size()));
    auto* v1 = f.ID3v1Tag(true);
    v1->setTitle("ID3v1 Title");
    v1->setAlbum("ID3v1 Album");
    v1->setYear(1999);
    EXPECT_TRUE(
        f.save(TagLib::MPEG::File::APE | TagLib::MPEG::File::ID3v1, TagLib::File::StripNone));
    return p;
  };
  auto two_id3v2 = [&] {
    const fs::path p = ffmpeg(
        "two-id3v2.mp3", "sine=d=2",
        {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-metadata",
         "title=Old Title", "-metadata", "artist=Old Artist", "-metadata", "album=Old Album"});
    put_in_front(p, id3v23({{"TIT2", "New Title"}, {"TCON", "Jazz"}}));
    return p;
  };
  auto vorbis = [&](const std::string& ext) {
    return ffmpeg(
        "spaced." + ext, "sine=d=1",
        {"-metadata", "ALBUM ARTIST=The Band", "-metadata", "date=2001-03-18 (recorded)"});
  };
  struct Case {
    const char* what;
    std::function<fs::path()> make;
    std::function<void(const FileTags&)> check;
  } cases[] = {
      {"an encoder's ID3v2 tag hides neither the APE nor the ID3v1 tag",
       [&] { return encoder_only(false); },
       [&](const FileTags& t) {
         EXPECT_EQ(t.title, "APE Title");
         EXPECT_EQ(t.artist, "APE Artist");
         EXPECT_EQ(t.album, "ID3v1 Album");
         EXPECT_EQ(t.year, 1999u);
         EXPECT_EQ(t.rg_track_gain, -3.5);
         EXPECT_EQ(t.art, std::vector<std::uint8_t>(png.begin(), png.end()));
         EXPECT_EQ(t.art_mime, "image/png");
         EXPECT_NEAR(static_cast<double>(t.duration_ms), 2000.0, 120.0);
       }},
      {"an ID3v2 tag with a title is the tag read", [&] { return encoder_only(true); },
       [](const FileTags& t) {
         EXPECT_EQ(t.title, "ID3v2 Title");
         EXPECT_FALSE(t.artist);
         EXPECT_FALSE(t.album);
         EXPECT_FALSE(t.art);
       }},
      {"a second leading ID3v2 tag gives what the first lacks", two_id3v2,
       [](const FileTags& t) {
         EXPECT_EQ(t.title, "New Title");
         EXPECT_EQ(t.genre, "Jazz");
         EXPECT_EQ(t.artist, "Old Artist");
         EXPECT_EQ(t.album, "Old Album");
         EXPECT_NEAR(static_cast<double>(t.duration_ms), 2000.0, 120.0);
       }},
      {"FLAC: ALBUM ARTIST with a space, a date with a note", [&] { return vorbis("flac"); },
       [](const FileTags& t) {
         EXPECT_EQ(t.album_artist, "The Band");
         EXPECT_EQ(t.year, 2001u);
       }},
      {"Ogg Vorbis: the same", [&] { return vorbis("ogg"); },
       [](const FileTags& t) {
         EXPECT_EQ(t.album_artist, "The Band");
         EXPECT_EQ(t.year, 2001u);
       }},
      {"Opus: the same", [&] { return vorbis("opus"); },
       [](const FileTags& t) {
         EXPECT_EQ(t.album_artist, "The Band");
         EXPECT_EQ(t.year, 2001u);
       }},
      {"ID3v2.4: a recording date with a note",
       [&] {
         return ffmpeg("dated.mp3", "sine=d=1",
                       {"-c:a", "libmp3lame", "-metadata", "date=2001-03-18 (recorded)"});
       },
       [](const FileTags& t) { EXPECT_EQ(t.year, 2001u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(read(c.make()));
  }
}

// A file cut to `fraction` of its bytes, as a download that stopped.
fs::path cut_short(const fs::path& p, double fraction) {
  const std::string bytes = cv::test::read_file(p);
  const fs::path cut = p.parent_path() / ("cut-" + p.filename().string());
  cv::test::write_file(cut, bytes.substr(0, static_cast<std::size_t>(bytes.size() * fraction)));
  return cut;
}

double decoded_ms(const fs::path& p) {
  const auto ref = cv::test::decode_reference(p);
  return ref.sample_rate == 0
             ? 0.0
             : 1000.0 * static_cast<double>(ref.samples.size()) / ref.channels / ref.sample_rate;
}

TEST_F(ShapesTest, LengthsAreWhatTheAudioHolds) {
  const std::string tone = "sine=frequency=440:sample_rate=44100:duration=12";
  // The stream info's total samples, at bytes 18 to 21 of the file and the low half of 17.
  auto no_total = [&] {
    const fs::path p = ffmpeg("no-total.flac", tone, {});
    std::string bytes = cv::test::read_file(p);
    bytes[21] = static_cast<char>(bytes[21] & 0xF0);
    std::fill_n(bytes.begin() + 22, 4, '\0');
    cv::test::write_file(p, bytes);
    return p;
  };
  struct Case {
    const char* what;
    std::function<fs::path()> make;
  } cases[] = {
      // Samples of real files, cut short where they were taken.
      {"a VBRI header over the first frames", [&] { return from_corpus("vbri.mp3"); }},
      {"a Xing header over the first frames", [&] { return from_corpus("apev2-lyricsv2.mp3"); }},
      {"a FLAC stream of variable block size", [&] { return from_corpus("variable-block.flac"); }},
      {"a FLAC stream of fixed block size",
       [&] { return from_corpus("52-too-short-block-size.flac"); }},
      // Downloads that stopped at 40 %.
      {"MP3 with its Xing header",
       [&] {
         return cut_short(ffmpeg("x.mp3", tone, {"-c:a", "libmp3lame", "-q:a", "2"}), 0.4);
       }},
      {"FLAC", [&] { return cut_short(ffmpeg("x.flac", tone, {}), 0.4); }},
      {"FLAC behind an ID3v2 tag",
       [&] {
         const fs::path p = ffmpeg("id3.flac", tone, {});
         put_in_front(p, id3v23({{"TIT2", "Tagged"}}));
         return cut_short(p, 0.4);
       }},
      {"Ogg Vorbis",
       [&] {
         return cut_short(ffmpeg("x.ogg", tone, {"-c:a", "libvorbis"}), 0.4);
       }},
      {"Opus",
       [&] {
         return cut_short(ffmpeg("x.opus", tone, {"-c:a", "libopus"}), 0.4);
       }},
      {"M4A with its index in front",
       [&] {
         return cut_short(ffmpeg("x.m4a", tone, {"-c:a", "aac", "-movflags", "+faststart"}), 0.4);
       }},
      // Headers that give no length, or one from the first frame alone.
      {"a VBR MP3 without Xing or VBRI header that begins in silence",
       [&] {
         return ffmpeg(
             "vbr.mp3", "anullsrc=d=2",
             {"-f", "lavfi", "-i", "anoisesrc=d=10:a=0.5", "-filter_complex",
              "[0][1]concat=n=2:v=0:a=1", "-c:a", "libmp3lame", "-q:a", "0", "-write_xing", "0"});
       }},
      {"a FLAC stream info without total samples", no_total},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = c.make();
    const double decoded = decoded_ms(p);
    ASSERT_GT(decoded, 0.0);
    // Within a frame or two and an encoder's delay.
    EXPECT_NEAR(static_cast<double>(read(p).duration_ms), decoded, 150.0);
  }
}

// A RIFF WAVE file whose format chunk says `rate` and `channels` over 2 s of 16-bit stereo
// audio at 44.1 kHz.
fs::path crafted_wav(const fs::path& p, std::uint32_t rate, std::uint16_t channels) {
  auto le = [](std::uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  const std::string data(2 * 44100 * 4, '\x11');
  const std::uint16_t align = static_cast<std::uint16_t>(channels * 2);
  const std::string format = le(1, 2) + le(channels, 2) + le(rate, 4) +
                             le(static_cast<std::uint64_t>(rate) * align, 4) + le(align, 2) +
                             le(16, 2);
  const std::string body =
      "WAVEfmt " + le(format.size(), 4) + format + "data" + le(data.size(), 4) + data;
  cv::test::write_file(p, "RIFF" + le(body.size(), 4) + body);
  return p;
}

TEST_F(ShapesTest, AHeaderClaimingAnImpossibleFormatIsABrokenFile) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
  } cases[] = {{1, 255}, {1, 2}, {44100, 255}};
  const fs::path music = dir / "music";
  fs::create_directories(music);
  for (const auto& c : cases) {
    const fs::path p =
        crafted_wav(music / fmt::format("{}-{}.wav", c.rate, c.channels), c.rate, c.channels);
    auto r = read_file_tags(p);
    ASSERT_FALSE(r) << p.filename() << " read as " << r->duration_ms << " ms";
    EXPECT_EQ(r.error().outermost(), "reading " + p.string());
    EXPECT_NE(r.error().chain().find("impossible format"), std::string::npos) << r.error().chain();
  }
  // The real format reads; a scan refuses the crafted one rather than storing it.
  EXPECT_EQ(read(crafted_wav(music / "real.wav", 44100, 2)).duration_ms, 2000u);
  const auto s =
      run_scan(db(), std::vector<fs::path>{music}, dir / "artwork", [](const ScanProgress&) {});
  ASSERT_TRUE(s) << s.error().chain();
  EXPECT_EQ(s->added, 1u);
  EXPECT_EQ(s->errors, 3u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 1);
}

}  // namespace
}  // namespace cv::core::library
