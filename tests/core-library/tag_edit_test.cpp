// Tag saves over the tags other taggers write, by the bytes of the items they leave: old
// ID3v2 versions and their date frames, the encodings a version allows, items TagLib reads
// in a type of its own or not at all, the tags a file holds beside its primary one, and
// streams the content check does not know by their first bytes.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cv/base/process.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "library/tag_checks.hpp"
#include "library_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "tag_shapes.hpp"

namespace cv::core::library {
namespace {

namespace fs = std::filesystem;
namespace sh = cv::test::shapes;
using detail::RawItem;
using sh::frame;
using sh::latin1;

class TagEditTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!cv::test::ffmpeg_available()) return;
    store_ = std::make_unique<cv::test::TempDir>();
    for (const auto& p : sh::tagger_shapes(store_->path() / "shapes"))
      shapes_[p.filename().string()] = p;
    mp3_ = sh::mp3_audio(store_->path() / "audio.mp3");
  }
  static void TearDownTestSuite() { store_.reset(); }
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  }

  // A copy of one of the tagger shapes, or nothing where ffmpeg could not make it.
  std::optional<fs::path> shape(const std::string& name) {
    auto it = shapes_.find(name);
    if (it == shapes_.end()) return std::nullopt;
    const fs::path to = dir.path() / name;
    fs::copy_file(it->second, to, fs::copy_options::overwrite_existing);
    return to;
  }
  // An MP3 file of the tag, in front of audio that plays.
  fs::path mp3_with(const std::string& name, const std::string& tag) {
    cv::test::write_file(dir.path() / name, tag + mp3_);
    return dir.path() / name;
  }
  static void write(const fs::path& p, const TagWriteFields& f) {
    auto st = write_tags(p, f);
    ASSERT_TRUE(st) << p.filename() << ": " << st.error().chain();
  }
  static std::vector<RawItem> raw(const fs::path& p) {
    auto items = detail::raw_tag_items(p);
    EXPECT_TRUE(items) << items.error().chain();
    return items ? std::move(*items) : std::vector<RawItem>{};
  }
  static FileTags read(const fs::path& p) {
    auto r = read_file_tags(p);
    EXPECT_TRUE(r) << r.error().chain();
    return r ? std::move(*r) : FileTags{};
  }

  static inline std::unique_ptr<cv::test::TempDir> store_;
  static inline std::map<std::string, fs::path> shapes_;
  static inline std::string mp3_;
  cv::test::TempDir dir;
};

// The items of one tag whose keys are not among `keys`.
std::vector<RawItem> without(const std::vector<RawItem>& items, const std::string& tag,
                             const std::vector<std::string>& keys) {
  std::vector<RawItem> out;
  for (const auto& i : items)
    if (i.tag != tag || std::find(keys.begin(), keys.end(), i.key) == keys.end()) out.push_back(i);
  return out;
}

// The bytes of every item of the key.
std::vector<std::string> bytes_of(const std::vector<RawItem>& items, const std::string& tag,
                                  const std::string& key) {
  std::vector<std::string> out;
  for (const auto& i : items)
    if (i.tag == tag && i.key == key) out.push_back(i.bytes);
  return out;
}

int taglib_year(const fs::path& p) {
  TagLib::FileRef ref(p.c_str());
  return ref.isNull() ? -1 : static_cast<int>(ref.tag()->year());
}

// ---- ID3v2 2.2 and 2.3: their date, size and volume frames ----

TEST_F(TagEditTest, OldId3v2DateSizeAndVolumeFramesStayOnATitleEditAndAYearEditReplacesTheDate) {
  const std::string rva("\x03\x10\x01\x00\x01\x00", 6);
  struct Case {
    int version;
    std::string title_id, year_id;
    std::vector<std::string> dates;  // the frames a year edit replaces
    std::vector<std::string> kept;   // the frames no edit here sets
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {3,
       "TIT2",
       "TYER",
       {"TDAT", "TIME", "TRDA", "TDRC"},
       {"TSIZ", "RVAD", "TCON"},
       {frame(3, "TIT2", latin1("Song")), frame(3, "TYER", latin1("2004")),
        frame(3, "TDAT", latin1("0105")), frame(3, "TIME", latin1("1230")),
        frame(3, "TRDA", latin1("May 1st")), frame(3, "TDRC", latin1("2004-01-05")),
        frame(3, "TSIZ", latin1("123456")), frame(3, "RVAD", rva),
        frame(3, "TCON", latin1("Rock"))}},
      {2,
       "TT2",
       "TYE",
       {"TDA", "TIM", "TRD"},
       {"TSI", "RVA", "TCO"},
       {frame(2, "TT2", latin1("Song")), frame(2, "TYE", latin1("2004")),
        frame(2, "TDA", latin1("0105")), frame(2, "TIM", latin1("1230")),
        frame(2, "TRD", latin1("May 1st")), frame(2, "TSI", latin1("123456")), frame(2, "RVA", rva),
        frame(2, "TCO", latin1("(17)"))}},
  };
  const std::string flags = std::string(2, '\0');
  for (const auto& c : cases) {
    const std::string v = "2." + std::to_string(c.version);
    const std::string head = c.version == 2 ? "" : flags;
    const fs::path p = mp3_with("v" + v + ".mp3", sh::id3v2(c.version, c.frames));
    const auto original = raw(p);
    ASSERT_EQ(read(p).year, 2004u) << v;

    TagWriteFields title;
    title.title = "New";
    write(p, title);
    const auto titled = raw(p);
    EXPECT_EQ(bytes_of(titled, "ID3v2", c.title_id), std::vector{head + latin1("New")}) << v;
    EXPECT_EQ(without(titled, "ID3v2", {c.title_id}), without(original, "ID3v2", {c.title_id}))
        << v;
    EXPECT_EQ(read(p).year, 2004u) << v;

    TagWriteFields year;
    year.year = 1999;
    write(p, year);
    const auto dated = raw(p);
    EXPECT_EQ(bytes_of(dated, "ID3v2", c.year_id), std::vector{head + latin1("1999")}) << v;
    for (const auto& id : c.dates) EXPECT_TRUE(bytes_of(dated, "ID3v2", id).empty()) << v << id;
    for (const auto& id : c.kept)
      EXPECT_EQ(bytes_of(dated, "ID3v2", id), bytes_of(original, "ID3v2", id)) << v << id;
    EXPECT_EQ(read(p).year, 1999u) << v;
    EXPECT_EQ(taglib_year(p), 1999) << v;
    EXPECT_EQ(read(p).title, "New") << v;
  }
}

// ---- ID3v2: the version stays, and new text takes an encoding it allows ----

TEST_F(TagEditTest, AnId3v2TagKeepsItsVersionAndWritesTextInEncodingsTheVersionHas) {
  struct Case {
    int version;
    const char* title_id;
    char wide;  // the encoding of text Latin-1 cannot hold, or that is not ASCII
  };
  const Case cases[] = {{2, "TT2", '\1'}, {3, "TIT2", '\1'}, {4, "TIT2", '\3'}};
  for (const auto& c : cases) {
    const std::string v = "2." + std::to_string(c.version);
    const fs::path p = mp3_with(
        "v" + v + ".mp3", sh::id3v2(c.version, {frame(c.version, c.title_id, latin1("Song")),
                                                frame(c.version, c.version == 2 ? "COM" : "COMM",
                                                      std::string("\0eng\0kept", 9))}));
    TagWriteFields f;
    f.title = "Ünïcode 題名";
    f.artist = "Café";
    f.album = "Plain";
    write(p, f);
    const std::string bytes = cv::test::read_file(p);
    EXPECT_EQ(bytes[3], static_cast<char>(c.version)) << v;
    const auto items = raw(p);
    auto encoding = [&](const char* v22, const char* v23) {
      const auto b = bytes_of(items, "ID3v2", c.version == 2 ? v22 : v23);
      const std::size_t skip = c.version == 2 ? 0 : 2;  // the frame's flags
      return b.size() == 1 && b[0].size() > skip ? b[0][skip] : '?';
    };
    EXPECT_EQ(encoding("TT2", "TIT2"), c.wide) << v;
    EXPECT_EQ(encoding("TP1", "TPE1"), c.wide) << v;
    EXPECT_EQ(encoding("TAL", "TALB"), '\0') << v;
    EXPECT_EQ(encoding("COM", "COMM"), '\0') << v;
    if (c.wide == '\1') {
      const auto b = bytes_of(items, "ID3v2", c.version == 2 ? "TT2" : "TIT2");
      ASSERT_EQ(b.size(), 1u);
      EXPECT_EQ(b[0].substr(c.version == 2 ? 1 : 3, 2), "\xFF\xFE") << v << ": a byte-order mark";
    }
    const auto t = read(p);
    EXPECT_EQ(t.title, "Ünïcode 題名") << v;
    EXPECT_EQ(t.artist, "Café") << v;
    EXPECT_EQ(t.album, "Plain") << v;
  }

  // An unsynchronised 2.3 tag is written plain, its picture the same once read.
  auto p = shape("unsync-v23.mp3");
  ASSERT_TRUE(p);
  const auto before = raw(*p);
  const auto art = read(*p).art;
  ASSERT_TRUE(art);
  TagWriteFields f;
  f.album = "Album";
  write(*p, f);
  const std::string bytes = cv::test::read_file(*p);
  EXPECT_EQ(bytes[3], '\3');
  EXPECT_EQ(bytes[5] & 0x80, 0) << "still unsynchronised";
  EXPECT_EQ(without(raw(*p), "ID3v2", {"TALB"}), before);
  EXPECT_EQ(read(*p).art, art);
}

// ---- items TagLib reads in a type of its own or not at all ----

TEST_F(TagEditTest, ItemsTagLibReadsOtherwiseThanStoredKeepTheirBytes) {
  // MP4: "stik" in two bytes and "hdvd" holding 2, an iTunes freeform item, the total of
  // tracks and the bytes after it.
  if (auto p = shape("itunes.m4a")) {
    const auto before = raw(*p);
    TagWriteFields f;
    f.title = "New";
    f.track_no = 5;
    write(*p, f);
    const auto after = raw(*p);
    EXPECT_EQ(without(after, "MP4", {"\xA9nam", "trkn"}),
              without(before, "MP4", {"\xA9nam", "trkn"}));
    const auto trkn = bytes_of(after, "MP4", "trkn");
    ASSERT_EQ(trkn.size(), 1u);
    EXPECT_EQ(trkn[0].substr(trkn[0].size() - 8), std::string("\0\0\0\x05\0\x0c\0\0", 8));
    const auto t = read(*p);
    EXPECT_EQ(t.title, "New");
    EXPECT_EQ(t.track_no, 5u);
    EXPECT_EQ(t.disc_no, 1u);
  } else {
    ADD_FAILURE() << "no MP4 shape";
  }

  // ID3v2: UTF-16 without byte-order marks, read in the byte order their zero bytes show,
  // and private frames with and without the owner's terminator.
  auto p = shape("windows-bomless.mp3");
  ASSERT_TRUE(p);
  const auto before = raw(*p);
  auto t = read(*p);
  EXPECT_EQ(t.title, "Wide Title");
  EXPECT_EQ(t.artist, "Big Endian");
  TagWriteFields album;
  album.album = "Album";
  write(*p, album);
  EXPECT_EQ(without(raw(*p), "ID3v2", {"TALB"}), before);
  t = read(*p);
  EXPECT_EQ(t.title, "Wide Title");
  EXPECT_EQ(t.artist, "Big Endian");
  EXPECT_EQ(t.album, "Album");

  TagWriteFields title;
  title.title = "New Title";
  write(*p, title);
  const auto after = raw(*p);
  EXPECT_EQ(bytes_of(after, "ID3v2", "TPE1"), bytes_of(before, "ID3v2", "TPE1"));
  EXPECT_EQ(bytes_of(after, "ID3v2", "PRIV").size(), 2u);
  t = read(*p);
  EXPECT_EQ(t.title, "New Title");
  EXPECT_EQ(t.artist, "Big Endian");
}

// An item of size 0 runs to the end of the list that holds it: an item added after it would
// be its own, and readers would not find it.
TEST_F(TagEditTest, AnMp4EditThatReadersWouldNotFindIsRefused) {
  const fs::path p = cv::test::copy_of(cv::test::AudioSpec{.format = "m4a", .tags = {}},
                                       dir.path() / "sizeless.m4a");
  std::string sizeless = sh::item("\xA9too", 1, "encoder");
  sizeless.replace(0, 4, 4, '\0');
  sh::set_mp4_user_data(p, sh::atom("meta", std::string(4, '\0') + sh::itunes_handler() +
                                                sh::atom("ilst", sizeless)));
  const std::string before = cv::test::read_file(p);
  TagWriteFields f;
  f.title = "New";
  auto st = write_tags(p, f);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(), "saving tags to " + p.string() +
                                    ": the MP4 tag ends in an atom without a size; the file was "
                                    "left as it is");
  EXPECT_EQ(cv::test::read_file(p), before);
}

// ---- the tags beside the primary one ----

// The text of the ID3v1, APE and RIFF INFO items, by tag and key.
std::map<std::string, std::string> secondary_texts(const std::vector<RawItem>& items) {
  std::map<std::string, std::string> out;
  for (const auto& i : items) {
    std::string text;
    if (i.tag == "ID3v1") {
      text = i.key == "track" || i.key == "genre"
                 ? std::to_string(static_cast<unsigned char>(i.bytes[0]))
                 : i.bytes.substr(0, i.bytes.find('\0'));
      while (!text.empty() && text.back() == ' ') text.pop_back();
    } else if (i.tag == "APE") {
      text = i.bytes.substr(4);
    } else if (i.tag == "INFO") {
      text = i.bytes.substr(0, i.bytes.find('\0'));
    } else {
      continue;
    }
    out.emplace(i.tag + " " + i.key, text);
  }
  return out;
}

TEST_F(TagEditTest, TheTagsBesideThePrimaryOneTakeTheEditedFieldsTheyHoldOrLoseThem) {
  struct Case {
    const char* shape;
    std::map<std::string, std::string> latin;  // after the edit below
    std::vector<std::string> absent;           // fields the tags did not hold stay out
    std::map<std::string, std::string> wide;   // after a title Latin-1 cannot hold
  };
  const Case cases[] = {
      {"mp3tag-v23-ape-id3v1.mp3",
       {{"APE TITLE", "New Title"},
        {"APE ARTIST", "New Artist"},
        {"APE YEAR", "1999"},
        {"APE TRACK", "3"},
        {"ID3v1 title", "New Title"},
        {"ID3v1 artist", "New Artist"},
        {"ID3v1 album", "Album"},
        {"ID3v1 year", "1999"},
        {"ID3v1 genre", "8"}},
       {"APE ALBUM", "APE GENRE", "APE ALBUM ARTIST"},
       {{"APE TITLE", "題名"}, {"ID3v1 title", ""}}},
      {"info-id3.wav",
       {{"INFO INAM", "New Title"},
        {"INFO IART", "New Artist"},
        {"INFO IPRD", "Album"},
        {"INFO ICRD", "1999"}},
       {"INFO IGNR"},
       {{"INFO IART", "New Artist"}}},
      {"id3v1.wv",
       {{"APE TITLE", "New Title"},
        {"APE ARTIST", "New Artist"},
        {"ID3v1 title", "New Title"},
        {"ID3v1 artist", "New Artist"},
        {"ID3v1 year", ""},
        {"ID3v1 genre", "255"}},
       {},
       {{"APE TITLE", "題名"}, {"ID3v1 title", ""}}},
      {"id3v1.flac",
       {{"ID3v1 title", "New Title"},
        {"ID3v1 artist", "New Artist"},
        {"ID3v1 album", ""},
        {"ID3v1 year", ""},
        {"ID3v1 genre", "255"}},
       {},
       {{"ID3v1 title", ""}, {"ID3v1 artist", "New Artist"}}},
  };
  for (const auto& c : cases) {
    auto p = shape(c.shape);
    if (!p) {
      ADD_FAILURE() << "no " << c.shape;
      continue;
    }
    TagWriteFields f;
    f.title = "New Title";
    f.artist = "New Artist";
    f.year = 1999;
    f.genre = "Jazz";
    write(*p, f);
    auto texts = secondary_texts(raw(*p));
    for (const auto& [key, text] : c.latin) EXPECT_EQ(texts[key], text) << c.shape << " " << key;
    for (const auto& key : c.absent) EXPECT_FALSE(texts.contains(key)) << c.shape << " " << key;
    EXPECT_EQ(read(*p).title, "New Title") << c.shape;

    TagWriteFields wide;
    wide.title = "題名";
    write(*p, wide);
    texts = secondary_texts(raw(*p));
    for (const auto& [key, text] : c.wide) EXPECT_EQ(texts[key], text) << c.shape << " " << key;
    if (std::string(c.shape).ends_with(".wav")) {
      EXPECT_FALSE(texts.contains("INFO INAM")) << "a title INFO cannot hold is removed";
    }
    EXPECT_EQ(read(*p).title, "題名") << c.shape;
  }
}

// ---- streams the content check does not know by their first bytes ----

// Whether ffprobe opens the file and finds an audio stream in it.
bool ffprobe_opens(const fs::path& p) {
  auto out = proc::run({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                        "stream=codec_type", "-of", "csv=p=0", p.string()});
  return out && out->status.success() && out->stdout_text.find("audio") != std::string::npos;
}

// Whether mutagen opens the file as some audio; true where mutagen is not installed.
bool mutagen_opens(const fs::path& p) {
  const auto views = sh::mutagen_views({p});
  if (views.empty()) return true;
  const auto& lines = views.at(p.string());
  return !lines.empty() && lines.front()[0] == "file" && lines.front()[1] != "None";
}

TEST_F(TagEditTest, MpegAfterJunkAndAdtsStreamsTakeAnEditAndStillOpenElsewhere) {
  for (const char* name : {"junk-before.mp3", "plain.aac", "id3v1.aac"}) {
    auto p = shape(name);
    if (!p) {
      // Only the ADTS shapes depend on ffmpeg's AAC encoder.
      EXPECT_TRUE(std::string(name).ends_with(".aac")) << "no " << name;
      continue;
    }
    const std::string before = cv::test::read_file(*p);
    const auto tags = read(*p);
    ASSERT_TRUE(ffprobe_opens(*p)) << name;
    TagWriteFields f;
    f.title = "New Title";
    write(*p, f);
    const auto after = read(*p);
    EXPECT_EQ(after.title, "New Title") << name;
    EXPECT_EQ(after.format, tags.format) << name;
    EXPECT_EQ(after.duration_ms, tags.duration_ms) << name;
    const std::string bytes = cv::test::read_file(*p);
    if (std::string(name).ends_with(".mp3")) {
      // The tag goes in front; the junk and the frames after it stay.
      EXPECT_TRUE(bytes.ends_with(before)) << name;
    } else {
      // The stream stays where it was, its tags behind it.
      const std::size_t stream = before.size() - (name == std::string("id3v1.aac") ? 128 : 0);
      EXPECT_TRUE(bytes.starts_with(before.substr(0, stream))) << name;
    }
    EXPECT_TRUE(ffprobe_opens(*p)) << name;
    EXPECT_TRUE(mutagen_opens(*p)) << name;
  }
}

}  // namespace
}  // namespace cv::core::library
