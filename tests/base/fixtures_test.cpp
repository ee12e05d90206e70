/*
 * Has the audio fixture maker write a short tagged file in eight formats, then asks ffprobe what
 * each one really holds. Each table row sets both the request and the expected answer: the file is
 * made twice to compare bytes, probed once, and checked for streams, duration and tags. Tag
 * lookups go through a helper that searches the container first and then the streams. The test
 * skips when ffmpeg is not there.
 */
#include "fixtures/audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "cv/base/json.hpp"
#include "cv/base/process.hpp"
#include "support/temp_dir.hpp"

namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, so bytes above 0x7F need the unsigned
  // cast where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A tag as ffprobe reports it: container or stream level, any letter case.
std::string probed_tag(const cv::json::Value& probe, const std::string& key) {
  // Only the reported name is lowered, so key must already be lower case: "TITLE" matches "title",
  // but asking for "Title" finds nothing.
  auto find_in = [&](const cv::json::Value& obj) -> std::string {
    if (!obj.contains("tags")) return {};
    for (const auto& [k, v] : obj["tags"].items())
      if (lower(k) == key) return v.get<std::string>();
    return {};
  };
  // An empty value counts as not found, so a blank container tag falls through to the streams.
  if (auto v = find_in(probe["format"]); !v.empty()) return v;
  for (const auto& s : probe["streams"])
    if (auto v = find_in(s); !v.empty()) return v;
  return {};
}

TEST(AudioFixturesTest, EachFormatComesOutWithItsDurationTagsAndCover) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    std::string format, codec;
    int channels, rate;
    bool cover;
  };
  // Opus is asked for at 48000 because ffprobe reports that rate for it.
  const Case cases[] = {
      {"flac", "flac", 2, 44100, true},      {"mp3", "mp3", 2, 44100, true},
      {"m4a", "aac", 2, 44100, true},        {"alac", "alac", 1, 48000, true},
      {"ogg", "vorbis", 2, 44100, false},    {"opus", "opus", 2, 48000, false},
      {"wav", "pcm_s16le", 1, 22050, false}, {"aiff", "pcm_s16be", 2, 44100, false},
  };
  cv::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    cv::test::AudioSpec entry;
    entry.format = c.format;
    entry.seconds = 1.5;
    entry.channels = c.channels;
    entry.sample_rate = c.rate;
    entry.with_cover = c.cover;
    entry.tags = {{"title", "Tone \xC3\xA9"}, {"artist", "Sine Wave"},
                  {"album", "Tests"},         {"album_artist", "Various"},
                  {"genre", "Noise"},         {"date", "2021"},
                  {"track", "3/12"}};
    const auto path = cv::test::make_audio_file(dir.path(), c.format, entry);
    EXPECT_EQ(path.extension(), "." + cv::test::audio_extension(c.format));
    // The same spec under another name must give equal bytes, so neither the file name nor the
    // time of writing may leak into the output.
    const auto again = cv::test::make_audio_file(dir.path(), c.format + "-again", entry);
    EXPECT_EQ(cv::test::read_file(path), cv::test::read_file(again)) << "not deterministic";

    auto probe = cv::proc::run(
        {"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path.string()});
    // The message reads stderr only when a result exists; the parse below needs real JSON.
    ASSERT_TRUE(probe && probe->status.success()) << (probe ? probe->stderr_text : "");
    const auto info = cv::json::Value::parse(probe->stdout_text);

    int audio = 0, pictures = 0;
    for (const auto& s : info["streams"]) {
      if (s["codec_type"] == "audio") {
        ++audio;
        EXPECT_EQ(s["codec_name"], c.codec);
        EXPECT_EQ(s["channels"], c.channels);
        // ffprobe prints the sample rate as a string and the channel count as a number.
        EXPECT_EQ(s["sample_rate"], std::to_string(c.rate));
      } else if (s["codec_type"] == "video" && s["disposition"]["attached_pic"] == 1) {
        ++pictures;
      }
    }
    EXPECT_EQ(audio, 1);
    EXPECT_EQ(pictures, c.cover ? 1 : 0);
    // Lossy codecs work in whole frames, so the length may differ a little from 1.5 seconds.
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 1.5, 0.06);
    EXPECT_EQ(probed_tag(info, "title"), "Tone \xC3\xA9");
    EXPECT_EQ(probed_tag(info, "artist"), "Sine Wave");
    EXPECT_EQ(probed_tag(info, "album"), "Tests");
    EXPECT_EQ(probed_tag(info, "genre"), "Noise");
    EXPECT_EQ(probed_tag(info, "date"), "2021");
    EXPECT_EQ(probed_tag(info, "track"), "3/12");
    // RIFF INFO has no album-artist field.
    EXPECT_EQ(probed_tag(info, "album_artist"), c.format == "wav" ? "" : "Various");
  }
  cv::test::AudioSpec unknown;
  unknown.format = "xyz";
  EXPECT_THROW(cv::test::make_audio_file(dir.path(), "x", unknown), std::runtime_error);
}

}  // namespace
