// The real ALSA backend, pointed at a file PCM through a temporary ~/.asoundrc (there is no sound
// card here). A file PCM is not paced, so nothing below depends on time.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "cv/player/engine/alsa_output.hpp"
#include "cv/player/engine/engine.hpp"
#include "cv/player/engine/resampler.hpp"
#include "engine_fixtures.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace cv::player {
namespace {

// Only whole floats are kept: 10 bytes give 2 floats and the last 2 bytes are left out. A file
// that can't be opened reads as empty.
std::vector<float> read_floats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

TEST(AlsaOutput, PlaysAFixtureIntoAFilePcm) {
  if (!test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
  test::TempDir home;
  const auto raw = home / "out.raw";
  // Doubled braces are fmt's escape for one literal brace, so only the "{}" after file takes the
  // path.
  test::write_file(home / ".asoundrc", fmt::format(R"(pcm.!default {{
  type plug
  slave.pcm "corvane_file"
}}
pcm.corvane_file {{
  type file
  slave.pcm "null"
  file "{}"
  format "raw"
}}
)",
                                                   raw.string()));
  ::setenv("HOME", home.path().c_str(), 1);

  // Built after HOME has changed, because ALSA looks for .asoundrc in the home folder.
  AlsaBackend probe;
  auto config = probe.default_output_config();
  ASSERT_TRUE(config) << config.error().chain();
  EXPECT_EQ(config->sample_rate, 48000u);
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->format, SampleFormat::F32);

  const auto path = test::make_audio_file(home.path(), "tone", {.format = "flac", .seconds = 0.5});
  const auto ref = test::decode_reference(path);
  std::vector<float> expected;
  std::size_t offset = 0;
  // The expectation is resampled packet by packet, as the engine does it. One pass over the whole
  // track would round the frame count up once instead of once per packet, and would blend samples
  // across packet edges. The offset counts samples, hence two per stereo frame.
  for (std::size_t frames : ref.packet_frames) {
    const auto out = resample_linear(
        std::span<const float>(ref.samples.data() + offset, frames * 2), 44100, 48000, 2);
    expected.insert(expected.end(), out.begin(), out.end());
    offset += frames * 2;
  }

  {
    Engine engine;  // ALSA's default device
    ASSERT_TRUE(engine.open(path.string()));
    ASSERT_TRUE(engine.play());
    ASSERT_TRUE(engine.pause());
    ASSERT_TRUE(engine.play());
    ASSERT_TRUE(cv::test::eventually([&] { return engine.is_finished(); }));
    // The position counts track frames only; silence written while the ring was empty must not
    // move it.
    EXPECT_DOUBLE_EQ(engine.position_secs(), static_cast<double>(expected.size() / 2) / 48000.0);
    // The engine is stopped and destroyed before out.raw is read, so no stream is still writing to
    // it.
    engine.stop();
  }

  // The file holds the track with stretches of silence wherever the ring ran dry; without the
  // all-zero frames it is the decoded track, frame for frame.
  const auto written = read_floats(raw);
  std::vector<float> sound;
  for (std::size_t i = 0; i + 1 < written.size(); i += 2) {
    if (written[i] != 0.0f || written[i + 1] != 0.0f)
      sound.insert(sound.end(), {written[i], written[i + 1]});
  }
  // The track can hold all-zero frames of its own, such as the start of a sine, so the same filter
  // has to run over the expectation.
  std::vector<float> expected_sound;
  for (std::size_t i = 0; i + 1 < expected.size(); i += 2) {
    if (expected[i] != 0.0f || expected[i + 1] != 0.0f)
      expected_sound.insert(expected_sound.end(), {expected[i], expected[i + 1]});
  }
  ASSERT_EQ(sound.size(), expected_sound.size());
  EXPECT_EQ(sound, expected_sound);
}

TEST(AlsaOutput, MissingDeviceIsAnError) {
  test::TempDir home;
  test::write_file(home / ".asoundrc", "pcm.!default { type hw card 7 }\n");
  ::setenv("HOME", home.path().c_str(), 1);
  test::write_file(home / "x", "");
  // The .asoundrc above redefines only the default device, so this name stays undefined.
  auto backend = std::make_shared<AlsaBackend>("corvane_no_such_device");
  auto config = backend->default_output_config();
  ASSERT_FALSE(config);
  EXPECT_FALSE(config.error().outermost().empty());
}

}  // namespace
}  // namespace cv::player
