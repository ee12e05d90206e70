/*
 * Rebuilds interleaved samples for another channel count, one frame at a time; equal counts return
 * the input as it is.
 */
#include "cv/player/engine/channel_map.hpp"

#include <algorithm>

namespace cv::player {

std::vector<float> map_channels(std::vector<float> samples, std::uint16_t source_channels,
                                std::uint16_t device_channels) {
  const std::size_t s = source_channels;
  const std::size_t d = device_channels;
  if (d == s || samples.empty()) return samples;
  if (s == 0 || d == 0) return {};
  // Rounds down, so an incomplete last frame is dropped.
  const std::size_t frames = samples.size() / s;
  std::vector<float> out(frames * d);
  for (std::size_t f = 0; f < frames; ++f) {
    const float* in = &samples[f * s];
    float* o = &out[f * d];
    if (s == 1) {
      std::fill_n(o, d, in[0]);
    } else if (d == 1) {
      // Only the first two source channels are mixed.
      o[0] = (in[0] + in[1]) * 0.5f;
    } else {
      // From 2 channels to 4, outputs 2 and 3 repeat source channel 1.
      for (std::size_t i = 0; i < d; ++i) o[i] = in[std::min(i, s - 1)];
    }
  }
  return out;
}

}  // namespace cv::player
