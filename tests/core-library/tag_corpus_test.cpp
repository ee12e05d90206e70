// Tag saves over files that real taggers and encoders wrote (tests/fixtures/corpus): an edit
// changes the fields it names and nothing else, or is refused with the file left whole.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "library_fixtures.hpp"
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

}  // namespace
}  // namespace cv::core::library
