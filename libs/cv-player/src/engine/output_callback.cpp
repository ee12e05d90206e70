/*
 * Fills one device buffer from the ring, pads any shortfall with silence and applies the volume.
 */
#include "cv/player/engine/output_callback.hpp"

#include <algorithm>

namespace cv::player {

void output_callback(std::span<float> out, const VolumeCell& volume, SampleRing& ring,
                     PlaybackClock& clock, std::uint16_t device_channels) {
  const float v = volume.value.load(std::memory_order_relaxed);
  const std::size_t k = ring.take(out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(k), out.end(), 0.0f);
  for (float& s : out) s *= v;
  const std::size_t c = device_channels == 0 ? 1 : device_channels;
  // Padding does not count: 512 stereo samples taken advance the clock by 256 frames.
  clock.advance(k / c);
}

}  // namespace cv::player
