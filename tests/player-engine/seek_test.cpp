// Where a seek lands, for every format we play: the samples after the seek must be the samples
// of the whole-file decode at the reported position, and that position near the target.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cv/player/engine/engine.hpp"
#include "engine_fixtures.hpp"
#include "fakes/capture_output.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace cv::player {
namespace {

class SeekLanding : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
  }
  test::TempDir dir;
};

struct Match {
  long lag = 0;
  double relative_error = 0;
};

// The offset (in frames) at which `got` best matches `ref` around `at`, channel 0.
Match best_match(const std::vector<float>& ref, const std::vector<float>& got, long at,
                 long window) {
  const std::size_t n = got.size();
  Match best{0, std::numeric_limits<double>::infinity()};
  double energy = 0;
  for (float s : got) energy += static_cast<double>(s) * s;
  for (long lag = -window; lag <= window; ++lag) {
    const long start = at + lag;
    if (start < 0 || static_cast<std::size_t>(start) + n > ref.size()) continue;
    double err = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double d = static_cast<double>(got[k]) - ref[start + k];
      err += d * d;
    }
    if (err / energy < best.relative_error) best = {lag, err / energy};
  }
  return best;
}

TEST_P(SeekLanding, WithinOnePacketOfTheTarget) {
  const std::string format = GetParam();
  const auto path = test::make_chirp_file(dir.path(), format, 4.0, 44100);
  const auto ref = test::decode_reference(path);
  ASSERT_FALSE(ref.packet_frames.empty());
  const std::size_t packet = *std::max_element(ref.packet_frames.begin(), ref.packet_frames.end());
  const auto ref0 = test::channel_of(ref.samples, ref.channels, 0);

  // The device takes the file as it is, so what comes out is what was decoded.
  auto backend = std::make_shared<CaptureBackend>(StreamConfig{ref.sample_rate, ref.channels});
  Engine engine{backend};
  ASSERT_TRUE(engine.open(path.string()));
  ASSERT_TRUE(engine.play());

  for (double target : {2.5, 1.3, 0.75, 3.1}) {
    auto r = engine.seek(target);
    ASSERT_TRUE(r) << format << " " << target << ": " << r.error().chain();
    const double landed = engine.position_secs();
    EXPECT_LE(std::fabs(landed - target), static_cast<double>(packet) / ref.sample_rate)
        << format << " target " << target << " landed " << landed;

    auto stream = backend->last_stream();
    stream->clear_captured();
    const std::size_t frames = 4096;
    test::pull_samples(engine, *stream, frames * ref.channels, 512 * ref.channels);
    const auto got = test::channel_of(stream->captured(), ref.channels, 0);
    ASSERT_EQ(got.size(), frames) << format;

    const long at = std::lround(landed * ref.sample_rate);
    const Match m = best_match(ref0, got, at, static_cast<long>(packet));
    // The samples are those of the reported position, to the sample; lossy decoders, started a
    // little early, have settled to the same output by then.
    const bool lossless =
        format == "flac" || format == "alac" || format == "wav" || format == "aiff";
    EXPECT_EQ(m.lag, 0) << format << " target " << target;
    EXPECT_LT(m.relative_error, lossless ? 1e-12 : 1e-4) << format << " target " << target;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SeekLanding,
                         ::testing::Values("flac", "mp3", "m4a", "alac", "ogg", "opus", "wav",
                                           "aiff"));

}  // namespace
}  // namespace cv::player
