// The FFmpeg layer: probing, the formats it refuses, durations and the seek step.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "cv/player/engine/decode_thread.hpp"
#include "cv/player/engine/decoder.hpp"
#include "engine_fixtures.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace cv::player {
namespace {

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
  }
  void ffmpeg(const std::string& args) {
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -y " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  test::TempDir dir;
};

TEST_F(DecoderTest, OpenFailuresNameTheFile) {
  const auto missing = (dir / "missing.flac").string();
  auto r = open_media(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), fmt::format("failed to open '{}'", missing));
  EXPECT_EQ(r.error().cause(), "No such file or directory");

  const auto text = dir / "notes.mp3";
  test::write_file(text, "this is not audio at all, only some words in a file\n");
  r = open_media(text.string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(
      r.error().outermost().starts_with(fmt::format("failed to probe '{}': ", text.string())))
      << r.error().outermost();

  const auto video = dir / "video.mp4";
  ffmpeg(fmt::format("-f lavfi -i testsrc=d=1:s=64x64 -c:v mpeg4 '{}'", video.string()));
  r = open_media(video.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), fmt::format("no audio track found in '{}'", video.string()));
}

TEST_F(DecoderTest, RefusesFormatsOutsideTheListAndFilesThatPointElsewhere) {
  const auto flac = test::make_audio_file(dir.path(), "tone", {.format = "flac"});
  // Matroska and AU are perfectly good audio containers, just not ours.
  const auto mka = dir / "tone.mka";
  ffmpeg(fmt::format("-i '{}' -c copy '{}'", flac.string(), mka.string()));
  const auto au = dir / "tone.au";
  ffmpeg(fmt::format("-i '{}' '{}'", flac.string(), au.string()));
  // A playlist or concat script would make the demuxer open other files.
  const auto hls = dir / "list.m3u8";
  test::write_file(hls,
                   fmt::format("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n{}\n#EXT-X-ENDLIST\n",
                               flac.string()));
  const auto concat = dir / "list.ffconcat";
  test::write_file(concat, fmt::format("ffconcat version 1.0\nfile '{}'\n", flac.string()));

  for (const auto& path : {mka, au, hls, concat}) {
    auto r = open_media(path.string());
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(
        r.error().outermost().starts_with(fmt::format("failed to probe '{}': ", path.string())))
        << r.error().outermost();
  }
}

TEST_F(DecoderTest, OpensEveryFormatWePlayWithItsDuration) {
  for (const std::string format : {"flac", "mp3", "m4a", "alac", "ogg", "opus", "wav", "aiff"}) {
    const auto path = test::make_audio_file(dir.path(), "tone-" + format,
                                            {.format = format, .seconds = 3.0, .channels = 1});
    auto media = open_media(path.string());
    ASSERT_TRUE(media) << format << ": " << media.error().chain();
    ASSERT_TRUE(media->duration) << format;
    // Lossy formats carry some encoder padding.
    EXPECT_NEAR(*media->duration, 3.0, 0.05) << format;
    EXPECT_EQ(media->params.channels(), 1) << format;
    ASSERT_TRUE(AudioDecoder::create(media->params)) << format;

    const auto ref = test::decode_reference(path);
    EXPECT_EQ(ref.channels, 1) << format;
    EXPECT_NEAR(static_cast<double>(ref.samples.size()) / ref.sample_rate, 3.0, 0.03) << format;
  }
}

TEST_F(DecoderTest, ExtensionIsOnlyAHint) {
  const auto flac = test::make_audio_file(dir.path(), "tone", {.format = "flac"});
  const auto renamed = dir / "really-flac.mp3";
  std::filesystem::copy_file(flac, renamed);
  const auto bare = dir / "no-extension";
  std::filesystem::copy_file(flac, bare);
  for (const auto& path : {renamed, bare}) {
    auto media = open_media(path.string());
    ASSERT_TRUE(media) << path << ": " << media.error().chain();
    EXPECT_EQ(media->params.codec_name(), "flac");
  }
}

TEST(TimestampToSecs, WholeSecondsAndNanoseconds) {
  EXPECT_DOUBLE_EQ(timestamp_to_secs(110250, {1, 44100}), 2.5);
  EXPECT_DOUBLE_EQ(timestamp_to_secs(0, {1, 44100}), 0.0);
  EXPECT_NEAR(timestamp_to_secs(353600, {1, 14112000}), 0.025057, 1e-6);
  // Long tracks keep their precision.
  EXPECT_DOUBLE_EQ(timestamp_to_secs(std::int64_t{44100} * 86400 + 22050, {1, 44100}), 86400.5);
  EXPECT_EQ(timestamp_to_secs(5, {1, 0}), 0.0);
}

TEST_F(DecoderTest, SeekStepAnswersThePositionOrTheError) {
  const auto path = test::make_audio_file(dir.path(), "tone", {.format = "flac", .seconds = 5.0});
  auto media = open_media(path.string());
  ASSERT_TRUE(media);
  auto decoder = AudioDecoder::create(media->params);
  ASSERT_TRUE(decoder);
  SampleRing ring(44100, 2);
  std::vector<float> some(1000, 0.5f);
  ring.push(some);

  auto answer = decoder_seek(*media->reader, **decoder, media->track_id, ring, 2.9999999999);
  ASSERT_TRUE(std::holds_alternative<std::string>(answer));
  EXPECT_EQ(std::get<std::string>(answer), "seek time out of range");
  EXPECT_EQ(ring.size(), 1000u);  // refused before anything moved

  answer = decoder_seek(*media->reader, **decoder, media->track_id, ring, 2.5);
  ASSERT_TRUE(std::holds_alternative<double>(answer));
  EXPECT_DOUBLE_EQ(std::get<double>(answer), 2.5);  // time base 1/44,100: an exact timestamp
  EXPECT_EQ(ring.size(), 0u);

  for (double below : {-5.0, std::nan("")}) {
    answer = decoder_seek(*media->reader, **decoder, media->track_id, ring, below);
    ASSERT_TRUE(std::holds_alternative<double>(answer));
    EXPECT_EQ(std::get<double>(answer), 0.0);
  }
}

}  // namespace
}  // namespace cv::player
