/*
 * A chain of peaking filters, one per band, that boosts or cuts interleaved samples in place. The
 * constructor works out the coefficients once, and process() runs every sample through the bands
 * in turn, keeping filter history between calls so that consecutive blocks join smoothly. Flat
 * gains leave the chain empty, and process() then returns at once.
 */
#include "cv/player/engine/equalizer.hpp"

#include <algorithm>
#include <cmath>

namespace cv::player {

bool eq_bands_active(std::span<const float> gains_db) {
  return std::any_of(gains_db.begin(), gains_db.end(),
                     [](float g) { return std::fabs(g) >= kEqFlatDb; });
}

Equalizer::Equalizer(const std::array<float, kEqBandCount>& gains_db, std::uint32_t sample_rate,
                     std::uint16_t channels) {
  if (!eq_bands_active(gains_db)) return;
  channels_ = channels == 0 ? 1 : channels;
  const float fs = static_cast<float>(sample_rate);
  bands_.resize(kEqBandCount);
  for (std::size_t b = 0; b < kEqBandCount; ++b) {
    const float f0 = kEqCentres[b];
    // Near or past Nyquist the peaking biquad turns unstable; such a band stays out of the chain.
    if (f0 >= 0.45f * fs) continue;
    // Dividing by 40 gives the square root of the linear gain, since the peak gain is a squared:
    // +6 dB gives a of about 1.41 and a peak of about 2.
    const float a = std::pow(10.0f, gains_db[b] / 40.0f);
    const float w0 = f0 * 6.2831855f / fs;
    const float alpha = std::sin(w0) * 0.5f;
    const float cw = std::cos(w0);
    const float a0 = 1.0f + alpha / a;
    Filter f;
    f.b0 = (1.0f + alpha * a) / a0;
    f.b1 = (-2.0f * cw) / a0;
    f.b2 = (1.0f - alpha * a) / a0;
    f.a1 = (-2.0f * cw) / a0;
    f.a2 = (1.0f - alpha / a) / a0;
    // One filter per channel, so that the histories of left and right never mix.
    bands_[b].assign(channels_, f);
  }
}

void Equalizer::process(std::span<float> samples, std::uint16_t channels) {
  if (bands_.empty() || samples.empty()) return;
  const std::size_t c = channels == 0 ? 1 : channels;
  const std::size_t active = std::min(c, channels_);
  for (std::size_t start = 0; start < samples.size(); start += c) {
    // Channels beyond those set up pass through unfiltered, and a cut-off last frame is not
    // overrun.
    const std::size_t in_frame = std::min(active, samples.size() - start);
    for (std::size_t j = 0; j < in_frame; ++j) {
      float x = samples[start + j];
      for (auto& band : bands_) {
        if (band.empty()) continue;
        Filter& f = band[j];
        const float y = f.b0 * x + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
        f.x2 = f.x1;
        f.x1 = x;
        f.y2 = f.y1;
        f.y1 = y;
        x = y;
      }
      samples[start + j] = x;
    }
  }
}

}  // namespace cv::player
