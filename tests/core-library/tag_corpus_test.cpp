// Tag saves over files that real taggers and encoders wrote (tests/fixtures/corpus) and over
// files made in the shapes other taggers write: an edit changes the items of the fields it
// sets and nothing else, by the items' bytes, by TagLib's reading and by mutagen's, or it is
// refused with the file left whole.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "library_fixtures.hpp"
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

}  // namespace
}  // namespace cv::core::library
