// The FFmpeg layer: probing, the formats it refuses, durations and the seek step.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cv/ffmpeg/decoder.hpp"
#include "cv/ffmpeg/media_probe.hpp"
#include "cv/player/engine/decode_thread.hpp"
#include "engine_fixtures.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace cv::player {
namespace {

using namespace cv::ffmpeg;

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

// Packets of the file's audio track up to the end of its stream.
std::size_t count_packets(MediaReader& reader, int track_id) {
  Packet packet;
  std::size_t n = 0;
  while (true) {
    auto read = reader.next_packet(packet);
    if (!read || !*read) return n;
    if (packet.track_id() == track_id) ++n;
  }
}

TEST_F(DecoderTest, RefusesWhatIsNotAPlainFileWithoutOpeningIt) {
  // Opening a pipe for reading waits for a writer that never comes; a device reads forever.
  const auto pipe = dir / "pipe.flac";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto link = dir / "link.mp3";
  std::filesystem::create_symlink(pipe, link);
  for (const std::string& path : {pipe.string(), link.string(), std::string("/dev/zero")}) {
    auto r = open_media(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().chain(), fmt::format("failed to open '{}': not a regular file", path));
  }
  auto r = open_media(dir.path().string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(),
            fmt::format("failed to open '{}': Is a directory", dir.path().string()));

  // A link to a plain file is that file.
  const auto flac = test::make_audio_file(dir.path(), "tone", {.format = "flac"});
  std::filesystem::create_symlink(flac, dir / "tone-link.flac");
  EXPECT_TRUE(open_media((dir / "tone-link.flac").string()));
}

TEST_F(DecoderTest, SparseFileEndsWhereItsContentEnds) {
  // An unfinished download can be a few kilobytes of audio in a file allocated at full size.
  struct Case {
    std::string format;
    double seconds;
  };
  // The mp3 is long enough for its frame count to outweigh the last block's zero padding.
  const Case cases[] = {{"flac", 1.0}, {"wav", 1.0}, {"ogg", 1.0}, {"m4a", 1.0}, {"mp3", 10.0}};
  for (const auto& c : cases) {
    const auto path = test::make_audio_file(dir.path(), "tone-" + c.format,
                                            {.format = c.format, .seconds = c.seconds});
    auto plain = open_media(path.string());
    ASSERT_TRUE(plain && plain->duration) << c.format;
    const std::size_t packets = count_packets(*plain->reader, plain->track_id);

    const auto sparse = dir / ("sparse-" + path.filename().string());
    std::filesystem::copy_file(path, sparse);
    std::filesystem::resize_file(sparse, std::uintmax_t{2} << 30);
    const int fd = ::open(sparse.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    ::close(fd);
    if (hole < 0 || static_cast<std::uintmax_t>(hole) >= std::filesystem::file_size(sparse))
      GTEST_SKIP() << "the temporary folder's file system keeps no holes";

    auto media = open_media(sparse.string());
    ASSERT_TRUE(media) << c.format << ": " << media.error().chain();
    ASSERT_TRUE(media->duration) << c.format;
    // The container's own length, not one guessed from two gigabytes.
    EXPECT_DOUBLE_EQ(*media->duration, *plain->duration) << c.format;
    // Reading stops at the hole; the zeros padding the last block may pass for one more packet.
    const std::size_t read = count_packets(*media->reader, media->track_id);
    EXPECT_GE(read, packets) << c.format;
    EXPECT_LE(read, packets + 1) << c.format;
  }
}

// What the library asks of files its tag reader gives up on: whether they play, and what the
// demuxer reads of them.
TEST_F(DecoderTest, AProbeForPlayingDecodesTheFirstAudio) {
  const auto good = dir / "good.m4a";
  ffmpeg(fmt::format(
      "-f lavfi -i sine=duration=1:sample_rate=48000 -ac 2 -c:a libopus -metadata title=Probe "
      "-metadata artist=Someone -f mp4 '{}'",
      good.string()));
  auto p = probe_playable(good.string());
  ASSERT_TRUE(p) << p.error().chain();
  EXPECT_EQ(p->codec, "opus");
  EXPECT_TRUE(p->format.starts_with("mov")) << p->format;
  EXPECT_EQ(p->sample_rate, 48000u);
  EXPECT_EQ(p->channels, 2);
  ASSERT_TRUE(p->duration);
  EXPECT_NEAR(*p->duration, 1.0, 0.05);
  auto item = [&](const std::string& key) {
    for (const auto& [k, v] : p->metadata)
      if (k == key) return v;
    return std::string();
  };
  EXPECT_EQ(item("title"), "Probe");
  EXPECT_EQ(item("artist"), "Someone");

  // Noise that happens to hold an MPEG frame header is only a guess of the prober.
  std::string noise(6000, 'Z');
  noise.replace(3000, 4, "\xff\xfb\x90\x64");
  const auto guessed = dir / "noise.mp3";
  test::write_file(guessed, noise);
  auto g = probe_playable(guessed.string());
  EXPECT_FALSE(g);

  // Headers without audio open, but nothing decodes.
  const auto wav = dir / "header.wav";
  ffmpeg(fmt::format("-f lavfi -i sine=duration=1 -t 0 '{}'", wav.string()));
  auto h = probe_playable(wav.string());
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().outermost(),
            fmt::format("no audio could be decoded from '{}'", wav.string()));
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
