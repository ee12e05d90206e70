// The own FLAC reader against TagLib's: on every file it takes, the same tags to the byte;
// every file it does not take goes to TagLib, so malformed input fails as it did.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cv/base/json_writer.hpp"
#include "cv/core/library/file_tags.hpp"
#include "library/tag_checks.hpp"
#include "library_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "wire/scan_json.hpp"

namespace cv::core::library {
namespace {

namespace fs = std::filesystem;
using cv::test::AudioSpec;
using cv::test::copy_of;

std::string shown(const Result<FileTags>& r) {
  if (!r) return "error: " + r.error().chain();
  json::Writer w;
  corvane::wire::write_file_tags_json(w, *r);
  return w.str();
}

// Both readers give the same answer, failures included.
void expect_same(const fs::path& p) {
  EXPECT_EQ(shown(read_file_tags(p)), shown(detail::read_file_tags_with_taglib(p))) << p;
}

std::string be(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

std::string le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

struct Block {
  unsigned type;
  std::string body;
};

// A FLAC file of the generated file's STREAMINFO and audio with the given blocks between.
class FlacMaker {
 public:
  explicit FlacMaker(const std::string& generated) {
    std::size_t pos = 4;
    bool last = false;
    while (!last) {
      const auto h = static_cast<unsigned char>(generated[pos]);
      last = (h & 0x80) != 0;
      const std::size_t length = (static_cast<unsigned char>(generated[pos + 1]) << 16) |
                                 (static_cast<unsigned char>(generated[pos + 2]) << 8) |
                                 static_cast<unsigned char>(generated[pos + 3]);
      if ((h & 0x7F) == 0) info_ = generated.substr(pos + 4, length);
      pos += 4 + length;
    }
    audio_ = generated.substr(pos);
  }

  std::string file(const std::vector<Block>& blocks) const {
    std::string out = "fLaC" + header(0, info_.size(), blocks.empty()) + info_;
    for (std::size_t i = 0; i < blocks.size(); ++i)
      out += header(blocks[i].type, blocks[i].body.size(), i + 1 == blocks.size()) + blocks[i].body;
    return out + audio_;
  }

  static std::string header(unsigned type, std::size_t length, bool last) {
    return std::string(1, static_cast<char>(type | (last ? 0x80 : 0))) +
           be(static_cast<std::uint32_t>(length), 3);
  }

  const std::string& info() const { return info_; }

 private:
  std::string info_, audio_;
};

std::string comment(const std::vector<std::string>& entries) {
  std::string out = le32(6) + "vendor" + le32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) out += le32(static_cast<std::uint32_t>(e.size())) + e;
  return out;
}

std::string picture(std::uint32_t type, const std::string& mime, const std::string& data) {
  return be(type, 4) + be(static_cast<std::uint32_t>(mime.size()), 4) + mime + be(4, 4) + "desc" +
         be(1, 4) + be(1, 4) + be(24, 4) + be(0, 4) +
         be(static_cast<std::uint32_t>(data.size()), 4) + data;
}

// Bytes that differ from their neighbours: 0, 1, 2, ... 250, 0, 1, ...
std::string counting(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

class FlacReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  cv::test::TempDir dir;
};

TEST_F(FlacReaderTest, CorpusFilesReadAsTagLibReadsThem) {
  const fs::path corpus = fs::path(CV_TEST_SOURCE_DIR) / "tests" / "fixtures" / "corpus";
  int own = 0;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (e.path().extension() != ".flac") continue;
    const fs::path p = dir / e.path().filename();
    fs::copy_file(e.path(), p);
    own += detail::reads_as_plain_flac(p);
    expect_same(p);
  }
  // The plain ones at least: silence, no tags, an application block, variable blocks.
  EXPECT_GE(own, 4);
}

// ffmpeg's own FLAC files: the shapes a scan mostly meets.
TEST_F(FlacReaderTest, GeneratedFilesReadAsTagLibReadsThem) {
  struct Case {
    const char* name;
    AudioSpec audio;
  } cases[] = {
      {"untagged", {.tags = {}}},
      {"common",
       {.tags = {{"title", "Tone"},
                 {"artist", "Sine"},
                 {"album", "Waves"},
                 {"album_artist", "Various"},
                 {"genre", "Test"},
                 {"date", "2004-05-01"},
                 {"track", "3/12"},
                 {"disc", "1/2"}}}},
      {"replaygain",
       {.tags = {{"REPLAYGAIN_TRACK_GAIN", "-7.5 dB"},
                 {"REPLAYGAIN_TRACK_PEAK", "0.98"},
                 {"replaygain_album_gain", "+1,25 dB"},
                 {"REPLAYGAIN_ALBUM_PEAK", "1e0"}}}},
      {"non-ascii", {.tags = {{"title", "Déjà vu – 東京"}, {"artist", "Mötley 🎸"}}}},
      {"blank title and sort keys",
       {.tags = {{"title", "  "},
                 {"ARTISTSORT", "Beatles, The"},
                 {"ALBUMARTISTSORT", "X"},
                 {"ALBUMSORT", "Y"},
                 {"year", "1999"}}}},
      {"cover", {.tags = {{"title", "Pictured"}}, .with_cover = true}},
      {"mono 48k", {.seconds = 0.3, .sample_rate = 48000, .channels = 1, .tags = {}}},
  };
  for (const auto& c : cases) {
    const fs::path p = copy_of(c.audio, dir / (std::string(c.name) + ".flac"));
    EXPECT_TRUE(detail::reads_as_plain_flac(p)) << c.name;
    expect_same(p);
  }
}

// Blocks written here: what TagLib keeps of repeated, empty, mixed-case and odd fields, and
// which picture it takes; and the files the own reader leaves to TagLib.
TEST_F(FlacReaderTest, BlockShapesReadAsTagLibReadsThem) {
  const FlacMaker make(cv::test::read_file(copy_of(AudioSpec{.tags = {}}, dir / "base.flac")));
  const std::string png = "\x89PNG\r\n\x1a\nbody";
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    bool own;  // read without TagLib
  } cases[] = {
      {"repeated fields keep the first",
       {{4, comment({"ARTIST=One", "artist=Two", "TITLE=", "TITLE=Second", "Album=a"})}},
       true},
      {"keys of any case, values with '='",
       {{4, comment({"TrackNumber=7", "dIsCnUmBeR=2/3", "comment=a=b", "GENRE=x"})}},
       true},
      {"gain found by a key containing its name",
       {{4, comment({"TXXX:REPLAYGAIN_TRACK_GAIN=-3 dB", "MY_REPLAYGAIN_ALBUM_PEAK=0.5"})}},
       true},
      {"empty comment", {{4, comment({})}}, true},
      {"a comment behind long padding",
       {{1, std::string(10000, '\0')}, {4, comment({"TITLE=far"})}},
       true},
      {"a comment longer than a small read",
       {{4, comment({"TITLE=" + std::string(9000, 'x'), "ARTIST=a"})}},
       true},
      {"padding, seek table, application",
       {{1, std::string(100, '\0')}, {3, ""}, {2, "abcd1234"}, {4, comment({"TITLE=t"})}},
       true},
      {"the front cover before another",
       {{6, picture(0, "image/png", "other")},
        {6, picture(3, "image/jpg", "front")},
        {4, comment({"TITLE=t"})}},
       true},
      {"the first picture without a front cover",
       {{6, picture(4, "", png)}, {6, picture(5, "image/gif", "b")}},
       true},
      // Its data read partly from the first bytes read and partly from the file, or wholly
      // from the file: any byte out of place shows in the picture.
      {"a picture longer than a small read",
       {{4, comment({"TITLE=t"})}, {6, picture(3, "image/jpeg", counting(9000))}},
       true},
      {"a picture behind long padding",
       {{1, std::string(10000, '\0')}, {6, picture(3, "image/png", counting(300))}},
       true},
      {"text not UTF-8", {{4, comment({"TITLE=\xff\xfe"})}}, false},
      {"a zero byte in a value", {{4, comment({std::string("TITLE=a\0b", 9)})}}, false},
      {"a field without a key", {{4, comment({"=x", "TITLE=t"})}}, false},
      {"a field without '='", {{4, comment({"TITLE"})}}, false},
      {"a key outside ASCII", {{4, comment({"TÍTLE=t"})}}, false},
      {"a picture inside the comment", {{4, comment({"METADATA_BLOCK_PICTURE=AAAA"})}}, false},
      {"two comments", {{4, comment({"TITLE=a"})}, {4, comment({"TITLE=b"})}}, false},
      {"more fields than bytes", {{4, le32(0) + le32(1000)}}, false},
      {"a field longer than the block", {{4, le32(0) + le32(1) + le32(50) + "TITLE=t"}}, false},
      {"vendor longer than the block", {{4, le32(1000) + "v"}}, false},
      {"a short picture", {{6, std::string(20, '\0')}}, false},
      {"picture data past its block",
       {{6, picture(3, "image/png", "x").substr(0, 41) + be(100, 4) + "x"}},
       false},
      {"a second stream info", {{0, make.info()}}, false},
      {"an unknown block type", {{9, "data"}}, false},
      {"an empty application block", {{2, ""}}, false},
      {"a great many empty blocks", std::vector<Block>(2000, Block{1, ""}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir / "shape.flac";
    cv::test::write_file(p, make.file(c.blocks));
    EXPECT_EQ(detail::reads_as_plain_flac(p), c.own);
    expect_same(p);
  }
}

// Damage around the blocks: each is left to TagLib, which fails or reads what it can.
TEST_F(FlacReaderTest, DamagedFilesGoToTagLib) {
  const std::string good = cv::test::read_file(
      copy_of(AudioSpec{.tags = {{"title", "T"}}, .with_cover = true}, dir / "good.flac"));
  const FlacMaker make(good);
  std::string long_block = make.file({{4, comment({"TITLE=t"})}});
  long_block[4 + 4 + 34 + 1] = '\x7f';  // the comment's length past the end of the file
  std::string short_info = good;
  short_info[4 + 3] = 20;  // a STREAMINFO of 20 bytes
  std::string no_rate = make.file({});
  no_rate[4 + 4 + 10] = no_rate[4 + 4 + 11] = 0;
  no_rate[4 + 4 + 12] = static_cast<char>(no_rate[4 + 4 + 12] & 0x0F);
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"truncated in the blocks", good.substr(0, 60)},
      {"truncated in the picture", good.substr(0, good.find("\x89PNG") + 10)},
      {"header only", "fLaC"},
      {"a length past the end", long_block},
      {"a short stream info", short_info},
      {"no sample rate", no_rate},
      {"comment block first",
       "fLaC" + FlacMaker::header(4, 8, true) + comment({}) + std::string(200, '\0')},
      {"an ID3v2 tag ahead",
       std::string("ID3\x04\0\0\0\0\0\x0a", 10) + std::string(10, '\0') + good},
      {"an ID3v1 tag behind a file without a comment",
       make.file({}) + "TAG" + std::string(27, ' ') + "from ID3v1" + std::string(88, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir / "damaged.flac";
    cv::test::write_file(p, c.content);
    EXPECT_FALSE(detail::reads_as_plain_flac(p));
    expect_same(p);
    // A failure still names the step and the file.
    if (auto r = read_file_tags(p); !r) {
      const auto& outer = r.error().outermost();
      EXPECT_TRUE(outer.starts_with("opening ") || outer.starts_with("reading ")) << outer;
    }
  }
}

// An ID3v1 tag behind a stream takes its bytes out of the length TagLib rates: the own reader
// takes such a file only where that leaves the rounded rate as it is, reading it as TagLib
// does. Streams of many lengths meet both.
TEST_F(FlacReaderTest, AnId3v1TagBehindIsLeftToTagLibWhereItChangesTheRate) {
  // Long enough that the tag's bytes move the rate by less than one in most places.
  const std::string good = cv::test::read_file(copy_of(
      AudioSpec{.seconds = 8, .tags = {{"title", "T"}}, .with_cover = true}, dir / "long.flac"));
  const std::string id3v1 = "TAG" + std::string(27, ' ') + "other" + std::string(93, ' ');
  int own = 0, left = 0;
  for (std::size_t extra = 0; extra < 1200; extra += 9) {
    const fs::path p = dir / "tagged.flac";
    cv::test::write_file(p, good + std::string(extra, '\x55') + id3v1);
    SCOPED_TRACE(extra);
    (detail::reads_as_plain_flac(p) ? own : left) += 1;
    expect_same(p);
  }
  EXPECT_GT(own, 0);
  EXPECT_GT(left, 0);
}

// Bytes changed at random in the metadata and cuts at random places: whatever the own
// reader takes, it reads as TagLib does.
TEST_F(FlacReaderTest, RandomDamageReadsAsTagLibReadsIt) {
  const FlacMaker make(cv::test::read_file(
      copy_of(AudioSpec{.tags = {{"title", "T"}}, .with_cover = true}, dir / "base.flac")));
  const std::string good = make.file({{4, comment({"TITLE=t", "ARTIST=a", "DATE=2001"})},
                                      {6, picture(3, "image/png", "\x89PNG\r\n\x1a\nbody")}});
  const std::size_t metadata = good.find("\x89PNG") + 16;
  std::mt19937 random(41);
  int own = 0;
  for (int i = 0; i < 300; ++i) {
    std::string damaged = good;
    if (i % 3 == 0) {
      damaged.resize(random() % damaged.size());
    } else {
      for (int n = 0; n < 1 + i % 4; ++n)
        damaged[random() % metadata] = static_cast<char>(random());
    }
    SCOPED_TRACE(i);
    const fs::path p = dir / "random.flac";
    cv::test::write_file(p, damaged);
    own += detail::reads_as_plain_flac(p);
    expect_same(p);
  }
  // Both ways were taken.
  EXPECT_GT(own, 0);
  EXPECT_LT(own, 300);
}

}  // namespace
}  // namespace cv::core::library
