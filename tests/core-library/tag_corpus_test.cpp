// Tag saves over files that real taggers and encoders wrote (tests/fixtures/corpus) and over
// files made in the shapes other taggers write: an edit changes the items of the fields it
// sets and nothing else, by the items' bytes, by TagLib's reading and by mutagen's, or it is
// refused with the file left whole.
// And readings of files in the shapes other programs leave: tags as other players show them,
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
#include "library/tag_checks.hpp"
#include "library_fixtures.hpp"
#include "player-engine/engine_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "tag_shapes.hpp"

namespace cv::core::library {
namespace {

namespace fs = std::filesystem;
namespace sh = cv::test::shapes;
using detail::RawItem;

fs::path corpus() {
  return fs::path(CV_TEST_SOURCE_DIR) / "tests" / "fixtures" / "corpus" / "mutagen";
}

// ---- which items hold which field: the test's own account ----

enum class F { Title, Artist, Album, AlbumArtist, Track, Year, Genre };
using Fields = std::set<F>;

// The tag kinds as the raw items and mutagen name them, and the keys (upper case where the
// kind ignores case) of each field's items in them.
const std::map<std::string, std::map<F, std::set<std::string>>>& field_keys() {
  static const std::map<std::string, std::map<F, std::set<std::string>>> keys = {
      {"id3",
       {{F::Title, {"TIT2", "TT2"}},
        {F::Artist, {"TPE1", "TP1"}},
        {F::Album, {"TALB", "TAL"}},
        {F::AlbumArtist, {"TPE2", "TP2", "TXXX:ALBUM ARTIST", "TXXX:ALBUMARTIST"}},
        {F::Track, {"TRCK", "TRK"}},
        {F::Year, {"TDRC", "TYER", "TDAT", "TIME", "TRDA", "TYE", "TDA", "TIM", "TRD"}},
        {F::Genre, {"TCON", "TCO"}}}},
      {"id3v1",
       {{F::Title, {"title", "TIT2"}},
        {F::Artist, {"artist", "TPE1"}},
        {F::Album, {"album", "TALB"}},
        {F::Track, {"track", "TRCK"}},
        {F::Year, {"year", "TDRC"}},
        {F::Genre, {"genre", "TCON"}}}},
      {"ape",
       {{F::Title, {"TITLE"}},
        {F::Artist, {"ARTIST"}},
        {F::Album, {"ALBUM"}},
        {F::AlbumArtist, {"ALBUM ARTIST", "ALBUMARTIST"}},
        {F::Track, {"TRACK"}},
        {F::Year, {"YEAR", "DATE"}},
        {F::Genre, {"GENRE"}}}},
      {"vorbis",
       {{F::Title, {"TITLE"}},
        {F::Artist, {"ARTIST"}},
        {F::Album, {"ALBUM"}},
        {F::AlbumArtist, {"ALBUMARTIST", "ALBUM ARTIST"}},
        {F::Track, {"TRACKNUMBER"}},
        {F::Year, {"DATE", "YEAR"}},
        {F::Genre, {"GENRE"}}}},
      {"mp4",
       {{F::Title, {"\u00A9NAM"}},
        {F::Artist, {"\u00A9ART"}},
        {F::Album, {"\u00A9ALB"}},
        {F::AlbumArtist, {"AART"}},
        {F::Track, {"TRKN"}},
        {F::Year, {"\u00A9DAY"}},
        {F::Genre, {"\u00A9GEN", "GNRE"}}}},
      {"info",
       {{F::Title, {"INAM"}},
        {F::Artist, {"IART"}},
        {F::Album, {"IPRD"}},
        {F::Track, {"IPRT", "ITRK"}},
        {F::Year, {"ICRD"}},
        {F::Genre, {"IGNR"}}}},
  };
  return keys;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// MP4 atom names are Latin-1 bytes in the raw items, UTF-8 in mutagen's reading.
std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string raw_kind(const std::string& tag) {
  static const std::map<std::string, std::string> kinds = {{"ID3v2", "id3"}, {"ID3v1", "id3v1"},
                                                           {"APE", "ape"},   {"Vorbis", "vorbis"},
                                                           {"MP4", "mp4"},   {"INFO", "info"}};
  auto it = kinds.find(tag);
  return it == kinds.end() ? tag : it->second;
}

std::string mutagen_kind(const std::string& tag) {
  if (tag == "ID3") return "id3";
  if (tag == "ID3v1") return "id3v1";
  if (tag == "APEv2") return "ape";
  if (tag == "MP4Tags") return "mp4";
  if (tag.find("VComment") != std::string::npos || tag == "VCFLACDict") return "vorbis";
  return tag;
}

bool sets(const std::string& kind, const std::string& key, const Fields& fields) {
  auto k = field_keys().find(kind);
  if (k == field_keys().end()) return false;
  const std::string wanted = kind == "id3v1" ? key : upper(key);
  for (F f : fields) {
    auto keys = k->second.find(f);
    if (keys != k->second.end() && keys->second.contains(wanted)) return true;
  }
  return false;
}

// ---- readings ----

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

// TagLib's property keys of the fields; the date frames of 2.2 and 2.3 beside the year it
// reads as frames it does not know.
bool taglib_sets(const std::string& key, const Fields& fields) {
  static const std::map<F, std::set<std::string>> keys = {
      {F::Title, {"TITLE"}},
      {F::Artist, {"ARTIST"}},
      {F::Album, {"ALBUM"}},
      {F::AlbumArtist, {"ALBUMARTIST", "ALBUM ARTIST"}},
      {F::Track, {"TRACKNUMBER"}},
      {F::Year,
       {"DATE", "YEAR", "unsupported:UNKNOWN/TDAT", "unsupported:UNKNOWN/TIME",
        "unsupported:UNKNOWN/TRDA", "unsupported:UNKNOWN/TDA", "unsupported:UNKNOWN/TIM"}},
      {F::Genre, {"GENRE"}},
  };
  return std::any_of(fields.begin(), fields.end(), [&](F f) { return keys.at(f).contains(key); });
}

// Every field but those the edit sets, and the file's size and time.
void expect_kept(const FileTags& before, const FileTags& after, const std::string& name,
                 const Fields& set) {
  if (!set.contains(F::Title)) {
    EXPECT_EQ(after.title, before.title) << name;
  }
  if (!set.contains(F::Artist)) {
    EXPECT_EQ(after.artist, before.artist) << name;
  }
  if (!set.contains(F::Album)) {
    EXPECT_EQ(after.album, before.album) << name;
  }
  if (!set.contains(F::AlbumArtist)) {
    EXPECT_EQ(after.album_artist, before.album_artist) << name;
  }
  if (!set.contains(F::Track)) {
    EXPECT_EQ(after.track_no, before.track_no) << name;
  }
  if (!set.contains(F::Year)) {
    EXPECT_EQ(after.year, before.year) << name;
  }
  if (!set.contains(F::Genre)) {
    EXPECT_EQ(after.genre, before.genre) << name;
  }
  EXPECT_EQ(after.disc_no, before.disc_no) << name;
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

// Only the items of the fields set changed, by their bytes; a tag the file did not have
// may come with items of its own (a new primary tag starts from what a reader took).
void expect_raw_kept(const std::vector<RawItem>& before, const std::vector<RawItem>& after,
                     const Fields& set, const std::string& name) {
  std::vector<RawItem> lost, gained;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(lost));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(gained));
  std::set<std::string> had;
  for (const auto& i : before) had.insert(i.tag);
  auto key = [](const RawItem& i) { return i.tag == "MP4" ? latin1_to_utf8(i.key) : i.key; };
  for (const auto& i : lost)
    EXPECT_TRUE(sets(raw_kind(i.tag), key(i), set)) << name << " lost " << i.tag << " " << i.key;
  for (const auto& i : gained)
    EXPECT_TRUE(!had.contains(i.tag) || sets(raw_kind(i.tag), key(i), set))
        << name << " gained " << i.tag << " " << i.key;
}

// The same of mutagen's reading, which must still open the file (a format it takes for
// another is fine: an ADTS stream with an APE tag reads as APE).
void expect_mutagen_kept(const std::vector<sh::MutagenLine>& before,
                         const std::vector<sh::MutagenLine>& after, const Fields& set,
                         const std::string& name) {
  if (before.empty()) return;  // mutagen is not installed
  ASSERT_FALSE(after.empty()) << name;
  if (before.front()[0] != "error") {
    EXPECT_NE(after.front()[0], "error") << name << ": " << after.front()[2];
  }
  std::set<std::string> had;
  for (const auto& l : before) had.insert(mutagen_kind(l[0]));
  std::multiset<sh::MutagenLine> a(before.begin() + 1, before.end()),
      b(after.begin() + 1, after.end());
  for (const auto& l : a) {
    if (!b.contains(l)) {
      EXPECT_TRUE(sets(mutagen_kind(l[0]), l[1], set)) << name << " lost " << l[0] << " " << l[2];
    }
  }
  for (const auto& l : b) {
    if (!a.contains(l)) {
      EXPECT_TRUE(!had.contains(mutagen_kind(l[0])) || sets(mutagen_kind(l[0]), l[1], set))
          << name << " gained " << l[0] << " " << l[2];
    }
  }
}

// ---- the files ----

// Tags TagLib reads only in part: a save would keep only what it read.
const std::set<std::string> kPartlyRead = {
    "bad-POPM-frame.mp3",            // a zero-size frame ahead of the good ones
    "52-too-short-block-size.flac",  // a Vorbis comment block longer than its header says
    "52-overwritten-metadata.flac",  // metadata that does not end where the audio begins
};

struct Step {
  const char* what;
  TagWriteFields fields;
  Fields set;
};

// One edit after another on the same file, so each also edits what the one before wrote.
std::vector<Step> steps() {
  TagWriteFields title, year, every;
  title.title = "Edited Title";
  year.year = 1987;
  every = {"Ünïcode Title — 題名", "New Artist", "New Album", "New Album Artist", 7, 1999, "Rock"};
  return {{"title", title, {F::Title}},
          {"year", year, {F::Year}},
          {"every field",
           every,
           {F::Title, F::Artist, F::Album, F::AlbumArtist, F::Track, F::Year, F::Genre}}};
}

TEST(TagCorpus, AnEditChangesOnlyTheItemsOfItsFieldsOrLeavesTheFileAsItWas) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(fs::is_directory(corpus())) << corpus();
  cv::test::TempDir dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus())) {
    const std::string name = entry.path().filename().string();
    const fs::path p = dir.path() / name;
    fs::copy_file(entry.path(), p);
    // A bare tag goes in front of audio that plays.
    files.push_back(name.ends_with(".id3") || name == "bad-POPM-frame.mp3"
                        ? cv::test::id3v2_on_real_audio(p, dir.path() / (name + ".mp3"))
                        : p);
  }
  for (auto& p : sh::tagger_shapes(dir.path() / "shapes")) files.push_back(std::move(p));

  std::map<fs::path, std::string> refused;
  auto views = sh::mutagen_views(files);
  int written = 0;
  for (const auto& step : steps()) {
    struct Before {
      std::string bytes;
      Result<FileTags> tags;
      std::map<std::string, std::vector<std::string>> props;
      std::vector<RawItem> raw;
    };
    std::map<fs::path, Before> before;
    std::vector<fs::path> saved;
    for (const auto& p : files) {
      if (refused.contains(p)) continue;
      const std::string name = p.filename().string();
      Before b{cv::test::read_file(p), read_file_tags(p), properties(p), {}};
      if (auto raw = detail::raw_tag_items(p)) b.raw = std::move(*raw);
      auto st = write_tags(p, step.fields);
      if (kPartlyRead.contains(name) || kPartlyRead.contains(p.stem().string())) {
        ASSERT_FALSE(st) << name;
        EXPECT_EQ(st.error().outermost(), "reading " + p.string()) << name;
      }
      if (!st) {
        EXPECT_EQ(std::string(step.what), "title")
            << name << " was written once but not again: " << st.error().chain();
        EXPECT_TRUE(cv::test::read_file(p) == b.bytes) << name << ": " << st.error().chain();
        const std::string outer = st.error().outermost();
        EXPECT_TRUE(outer.starts_with("reading ") || outer.starts_with("saving tags to "))
            << name << ": " << st.error().chain();
        refused[p] = st.error().chain();
        continue;
      }
      ASSERT_TRUE(b.tags) << name << " was written though it cannot be read";
      saved.push_back(p);
      before.emplace(p, std::move(b));
    }
    auto views_after = sh::mutagen_views(saved);
    for (const auto& p : saved) {
      const std::string name = p.filename().string() + " (" + step.what + ")";
      const Before& b = before.at(p);
      auto after = read_file_tags(p);
      ASSERT_TRUE(after) << name << ": " << after.error().chain();
      expect_kept(*b.tags, *after, name, step.set);
      if (step.fields.title) {
        EXPECT_EQ(after->title, *step.fields.title) << name;
      }
      if (step.fields.year) {
        EXPECT_EQ(after->year, step.fields.year) << name;
      }
      if (step.fields.genre) {
        EXPECT_EQ(after->genre, step.fields.genre) << name;
      }
      if (step.fields.album_artist) {
        EXPECT_EQ(after->album_artist, step.fields.album_artist) << name;
      }

      auto raw = detail::raw_tag_items(p);
      ASSERT_TRUE(raw) << name << ": " << raw.error().chain();
      expect_raw_kept(b.raw, *raw, step.set, name);

      const auto props = properties(p);
      for (const auto& [key, values] : b.props) {
        if (taglib_sets(key, step.set)) continue;
        auto it = props.find(key);
        EXPECT_TRUE(it != props.end() && it->second == values) << name << " changed " << key;
      }
      expect_mutagen_kept(views[p.string()], views_after[p.string()], step.set, name);
      views[p.string()] = views_after[p.string()];
    }
    if (std::string(step.what) == "title") written = static_cast<int>(saved.size());
  }
  // Most of the corpus and every shape is well formed and must be writable.
  EXPECT_GE(written, 45);
  for (const auto& [p, why] : refused)
    EXPECT_FALSE(p.parent_path().filename() == "shapes") << p << " was refused: " << why;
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
    put_in_front(p, sh::latin1_id3v23(frames));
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
    put_in_front(p, sh::latin1_id3v23({{"TIT2", "New Title"}, {"TCON", "Jazz"}}));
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
         put_in_front(p, sh::latin1_id3v23({{"TIT2", "Tagged"}}));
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
