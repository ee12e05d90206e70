// Channel mapping, the linear resampler, gain and the equaliser.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cv/player/engine/channel_map.hpp"
#include "cv/player/engine/decode_thread.hpp"
#include "cv/player/engine/equalizer.hpp"
#include "cv/player/engine/resampler.hpp"
#include "cv/player/engine/sample_shaper.hpp"
#include "engine_fixtures.hpp"

namespace cv::player {
namespace {

// A missing device channel repeats the last source channel, surplus source channels are cut off,
// and stereo on mono is the average: (0.2 + 0.4) / 2 = 0.3 and (-1 + 0) / 2 = -0.5. Samples short
// of a whole source frame give no output.
TEST(ChannelMap, FitsEverySourceLayoutToTheDevice) {
  struct Case {
    const char* name;
    std::vector<float> in;
    std::uint16_t source, device;
    std::vector<float> out;
  };
  const Case cases[] = {
      {"mono on stereo", {0.1f, 0.2f}, 1, 2, {0.1f, 0.1f, 0.2f, 0.2f}},
      {"stereo on mono", {0.2f, 0.4f, -1.0f, 0.0f}, 2, 1, {0.3f, -0.5f}},
      {"5.1 on stereo", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6, 2, {1, 2, 7, 8}},
      {"stereo on four", {1, 2}, 2, 4, {1, 2, 2, 2}},
      {"same layout", {1, 2, 3}, 3, 3, {1, 2, 3}},
      {"less than a frame", {1}, 2, 1, {}},
      {"trailing partial frame dropped", {1, 2, 3}, 2, 1, {1.5f}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_channels(c.in, c.source, c.device), c.out) << c.name;
  }
}

TEST(ResampleLinear, FrameCountsAndEnds) {
  std::vector<float> packet(1152 * 2);
  for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<float>(i);
  const auto up = resample_linear(packet, 44100, 48000, 2);
  // The last output frame, 1253, falls at input position 1253 x 44100 / 48000 = 1151.19, past the
  // last input frame 1151, so it has no right-hand neighbour to blend with.
  ASSERT_EQ(up.size(), 1254u * 2);  // ceil(48000 * 1152 / 44100)
  EXPECT_EQ(up[0], packet[0]);
  EXPECT_EQ(up[1], packet[1]);
  // The last input frame is held for the output frames past it.
  EXPECT_EQ(up[up.size() - 2], packet[packet.size() - 2]);

  struct Case {
    std::size_t samples;
    std::uint32_t in, out;
    std::uint16_t channels;
    std::size_t expected;
  };
  // Counts are in samples and round up per frame: 3 mono frames from 48,000 to 44,100 Hz make
  // 2.76, so 3. Two stereo samples are one frame, which becomes 6 frames or 12 samples at six
  // times the rate. One sample on two channels is no whole frame and gives nothing.
  const Case cases[] = {{0, 44100, 48000, 2, 0},       {1, 44100, 48000, 2, 0},
                        {4, 48000, 48000, 2, 4},       {3, 48000, 44100, 1, 3},
                        {4410, 44100, 48000, 1, 4800}, {4800, 48000, 44100, 1, 4410},
                        {2, 8000, 48000, 2, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(resample_linear(std::vector<float>(c.samples, 0.5f), c.in, c.out, c.channels).size(),
              c.expected)
        << c.samples << " " << c.in << "->" << c.out;
  }
}

TEST(ResampleLinear, InterpolatesBetweenNeighbours) {
  const std::vector<float> in = {0.0f, 10.0f, 1.0f, 20.0f};  // two stereo frames
  // 2x: output positions 0, 0.5, 1, 1.5 (the last held).
  const auto out = resample_linear(in, 1000, 2000, 2);
  // Each channel blends with its own neighbour: at position 0.5 the left is (0 + 1) / 2 = 0.5 and
  // the right (10 + 20) / 2 = 15.
  const std::vector<float> expected = {0.0f, 10.0f, 0.5f, 15.0f, 1.0f, 20.0f, 1.0f, 20.0f};
  EXPECT_EQ(out, expected);
  // One input frame at another rate: every output frame repeats it.
  const auto single = resample_linear(std::vector<float>{0.25f, -0.25f}, 22050, 48000, 2);
  // 48000 / 22050 = 2.18 rounds up to 3 frames, or 6 samples.
  ASSERT_EQ(single.size(), 6u);
  for (std::size_t i = 0; i < single.size(); i += 2) {
    EXPECT_EQ(single[i], 0.25f);
    EXPECT_EQ(single[i + 1], -0.25f);
  }
}

// Exact equality shows that a gain of 1.00005 is not multiplied in at all, since the product would
// change the samples' last bits. The null pointer stands for no equaliser.
TEST(ShapeSamples, GainIsSkippedNearUnityAndAppliedOtherwise) {
  const std::vector<float> in = {0.3f, -0.7f, 0.11f, 0.9f};
  EXPECT_EQ(shape_samples(in, 48000, 2, 48000, 2, 1.00005f, nullptr), in);
  const auto half = shape_samples(in, 48000, 2, 48000, 2, 0.5f, nullptr);
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(half[i], in[i] * 0.5f);
  // Channel map and rate come before the gain.
  const auto mono_up = shape_samples({0.5f}, 24000, 1, 48000, 2, 2.0f, nullptr);
  // 0.5 becomes the frame {0.5, 0.5}, doubling the rate holds it for a second frame, and the gain
  // of 2 turns all four samples into 1.
  EXPECT_EQ(mono_up, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
}

// All channels carry the same wave. The peak of 0.25 leaves headroom: a 6 dB boost roughly doubles
// it to 0.5.
std::vector<float> sine(double freq, double rate, std::size_t frames, std::uint16_t channels) {
  std::vector<float> out(frames * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (std::uint16_t c = 0; c < channels; ++c)
      out[i * channels + c] =
          static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * freq * i / rate));
  return out;
}

// Steady-state level change in dB of a sine through the equaliser.
double response_db(const std::array<float, 5>& gains, double freq, std::uint32_t rate) {
  // The equaliser works in place, so the input is copied first to have something to compare with.
  // One second is generated, since the frame count equals the rate.
  Equalizer eq(gains, rate, 1);
  auto s = sine(freq, rate, rate, 1);
  const auto in = s;
  eq.process(s, 1);
  // The filter starts without history and needs time to settle, so only the second half is
  // measured. A doubled level reads as 20 x log10(2) = 6.02 dB.
  const std::size_t skip = rate / 2;
  return 20 * std::log10(test::rms(s.data() + skip, s.size() - skip) /
                         test::rms(in.data() + skip, in.size() - skip));
}

TEST(Equalizer, PeakingResponses) {
  struct Case {
    std::array<float, 5> gains;
    double freq;
    std::uint32_t rate;
    double db, tolerance;
  };
  // Gains are listed from the lowest band up; these rows reach the bands at 60 Hz, 1 kHz and 4
  // kHz. The second row checks that a 1 kHz boost barely touches 60 Hz, the fourth that the
  // smallest gain that still builds a filter does not shift the level at 1 kHz.
  const Case cases[] = {
      {{0, 0, 6, 0, 0}, 1000, 48000, 6.0, 0.1},   {{0, 0, 6, 0, 0}, 60, 48000, 0.0, 0.3},
      {{-12, 0, 0, 0, 0}, 60, 44100, -12.0, 0.2}, {{0, 0, 0, 0, 0.01f}, 1000, 48000, 0.0, 0.01},
      {{0, 0, 0, 3, 0}, 4000, 44100, 3.0, 0.1},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(response_db(c.gains, c.freq, c.rate), c.db, c.tolerance)
        << c.freq << " Hz at " << c.rate;
  }
}

// A band counts as flat while its gain is below 0.01 dB either way. With all five flat the
// equaliser does no arithmetic, which is why the samples can be compared for equality.
TEST(Equalizer, FlatSettingsLeaveSamplesExactlyAsTheyCame) {
  for (const std::array<float, 5>& gains :
       {std::array<float, 5>{0, 0, 0, 0, 0}, std::array<float, 5>{0.005f, -0.005f, 0, 0, 0.009f}}) {
    Equalizer eq(gains, 48000, 2);
    EXPECT_TRUE(eq.bypassed());
    auto s = sine(440, 48000, 512, 2);
    const auto in = s;
    eq.process(s, 2);
    EXPECT_EQ(s, in);
  }
  Equalizer built({0, 0, 0, 0, 0.01f}, 48000, 2);
  EXPECT_FALSE(built.bypassed());
}

// For a peaking filter a = 10^(dB / 40), so 6 dB gives 1.4125, and alpha is sin(w0) / 2Q, here
// with Q = 1. All coefficients are stored already divided by a0. The band holds one filter per
// channel, hence a size of 2.
TEST(Equalizer, CoefficientsFollowTheCookbook) {
  Equalizer eq({0, 0, 6, 0, 0}, 48000, 2);
  const auto band = eq.band(2);
  ASSERT_EQ(band.size(), 2u);
  const float a = std::pow(10.0f, 6.0f / 40.0f);
  const float w0 = 1000.0f * 6.2831855f / 48000.0f;
  const float alpha = std::sin(w0) * 0.5f;
  const float a0 = 1.0f + alpha / a;
  EXPECT_FLOAT_EQ(band[0].b0, (1.0f + alpha * a) / a0);
  EXPECT_FLOAT_EQ(band[0].a1, (-2.0f * std::cos(w0)) / a0);
  EXPECT_FLOAT_EQ(band[0].a2, (1.0f - alpha / a) / a0);
  EXPECT_NEAR(a, 1.4125, 1e-4);
}

// A band is left out once its centre reaches 0.45 of the rate: 0.45 x 26,666 = 11,999.7 is below
// 12,000, so the top band has no filters.
TEST(Equalizer, BandsNearNyquistPassThroughAndStayFinite) {
  // 12 kHz on a 22,050 Hz stream (w0 above pi) and at the 0.45 x rate boundary.
  for (std::uint32_t rate : {22050u, 24000u, 26666u}) {
    Equalizer eq({0, 0, 0, 0, 12}, rate, 1);
    EXPECT_TRUE(eq.band(4).empty()) << rate;
    auto s = sine(5000, rate, rate * 2, 1);
    const auto in = s;
    eq.process(s, 1);
    // A NaN fails this comparison too, so an unstable filter can't slip through.
    for (std::size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s[i], in[i], 1e-4) << rate << " @" << i;
  }
  // 0.45 x 26,668 = 12,000.6, just enough to keep the band.
  Equalizer below({0, 0, 0, 0, 12}, 26668, 1);  // 12,000 < 0.45 x 26,668
  EXPECT_FALSE(below.band(4).empty());
}

TEST(Equalizer, ChannelsAndPartialFrames) {
  // Channel count 0 counts as 1.
  Equalizer zero({0, 0, 6, 0, 0}, 48000, 0);
  Equalizer one({0, 0, 6, 0, 0}, 48000, 1);
  auto a = sine(1000, 48000, 256, 1);
  auto b = a;
  zero.process(a, 0);
  one.process(b, 1);
  EXPECT_EQ(a, b);

  // 7 samples on 2 channels: frames 0..2 on both channels, the seventh on channel 0.
  Equalizer stereo({0, 0, 6, 0, 0}, 48000, 2);
  // This mono filter gets samples 0, 2, 4 and 6 of the stereo list, which are its channel 0. Equal
  // results at the seventh sample show that each channel keeps its own history and that a partial
  // frame still advances it.
  Equalizer left({0, 0, 6, 0, 0}, 48000, 1);
  std::vector<float> s = {0.5f, 0.1f, 0.4f, 0.2f, 0.3f, 0.3f, 0.2f};
  std::vector<float> l = {0.5f, 0.4f, 0.3f, 0.2f};
  stereo.process(s, 2);
  left.process(l, 1);
  EXPECT_EQ(s[0], l[0]);
  EXPECT_EQ(s[6], l[3]);
  EXPECT_NE(s[1], 0.1f);

  // Channels above the built count pass unchanged.
  Equalizer narrow({0, 0, 6, 0, 0}, 48000, 1);
  std::vector<float> wide = {0.5f, 0.5f, 0.4f, 0.4f};
  narrow.process(wide, 2);
  EXPECT_EQ(wide[1], 0.5f);
  EXPECT_EQ(wide[3], 0.4f);
}

// Short lists are filled up with 0 dB and long ones cut after five values, and only then is
// flatness judged. In the last row the 5 is cut off, the rest is flat, and no equaliser is built.
TEST(Equalizer, BandListsThatBuildOne) {
  using Bands = std::optional<std::vector<float>>;
  struct Case {
    Bands bands;
    bool built;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {std::vector<float>{0, 0, 0, 0, 0}, false},
      {std::vector<float>{0, 0, 3, 0, 0}, true},
      {std::vector<float>{0, 3}, true},  // completed with flat bands
      {std::vector<float>{}, false},
      {std::vector<float>{0, 0, 0, 0, 0, 5}, false},  // only the first five count
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalizer_for_bands(c.bands, 48000, 2).has_value(), c.built);
  }
  auto short_list = equalizer_for_bands(std::vector<float>{0, 3}, 48000, 2);
  Equalizer full({0, 3, 0, 0, 0}, 48000, 2);
  // Equal coefficients on band 1 show that the filling goes at the end and doesn't shift the given
  // values.
  EXPECT_EQ(short_list->band(1)[0].b0, full.band(1)[0].b0);
}

}  // namespace
}  // namespace cv::player
