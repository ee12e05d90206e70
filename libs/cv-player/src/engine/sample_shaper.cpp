/*
 * Brings decoded samples into the device's form: channels, then rate, then gain, then equalizer.
 */
#include "cv/player/engine/sample_shaper.hpp"

#include <cmath>

#include "cv/player/engine/channel_map.hpp"
#include "cv/player/engine/resampler.hpp"

namespace cv::player {

std::vector<float> shape_samples(std::vector<float> samples, std::uint32_t source_rate,
                                 std::uint16_t source_channels, std::uint32_t device_rate,
                                 std::uint16_t device_channels, float gain, Equalizer* eq) {
  // Mapping comes first, so that the later steps all work with the device's channel count.
  std::vector<float> out = map_channels(std::move(samples), source_channels, device_channels);
  if (source_rate != device_rate)
    out = resample_linear(out, source_rate, device_rate, device_channels);
  if (std::fabs(gain - 1.0f) > kUnityGainTolerance && !out.empty()) {
    for (float& s : out) s *= gain;
  }
  // Runs last, at the device rate its coefficients were built for.
  if (eq) eq->process(out, device_channels);
  return out;
}

}  // namespace cv::player
