/*
 * Changes the sample rate of interleaved audio by linear interpolation between neighbouring
 * frames. Each call stands alone and carries nothing over from the previous block.
 */
#include "cv/player/engine/resampler.hpp"

#include <algorithm>
#include <cmath>

namespace cv::player {

std::vector<float> resample_linear(std::span<const float> input, std::uint32_t source_rate,
                                   std::uint32_t dest_rate, std::uint16_t channels) {
  if (input.empty()) return {};
  if (source_rate == dest_rate) return {input.begin(), input.end()};
  const std::size_t c = channels;
  // A zero rate or channel count has no frame to offer.
  if (c == 0 || source_rate == 0) return {};
  const std::uint64_t in_frames = input.size() / c;
  if (in_frames == 0) return {};

  const std::uint64_t product = static_cast<std::uint64_t>(dest_rate) * in_frames;
  // Rounds up: 441 frames from 44100 to 48000 Hz give exactly 480, and 442 give 482 rather than
  // 481.
  const std::uint64_t out_frames = product / source_rate + (product % source_rate != 0 ? 1 : 0);

  std::vector<float> out(out_frames * c);
  const double step_num = static_cast<double>(source_rate);
  const double step_den = static_cast<double>(dest_rate);
  for (std::uint64_t j = 0; j < out_frames; ++j) {
    const double pos = static_cast<double>(j) * step_num / step_den;
    const std::uint64_t i0 = static_cast<std::uint64_t>(std::floor(pos));
    // The last input frame has no successor, so it is paired with itself; output frame 479 of 480
    // sits at about 440.08 and repeats frame 440.
    const std::uint64_t i1 = std::min(i0 + 1, in_frames - 1);
    const float frac = static_cast<float>(pos - static_cast<double>(i0));
    const float* a = &input[i0 * c];
    const float* b = &input[i1 * c];
    float* o = &out[j * c];
    for (std::size_t ch = 0; ch < c; ++ch) o[ch] = a[ch] + (b[ch] - a[ch]) * frac;
  }
  return out;
}

}  // namespace cv::player
