#pragma once
// What the output thread runs for every buffer the device wants.

#include <atomic>
#include <cstdint>
#include <span>

#include "cv/player/engine/playback_clock.hpp"
#include "cv/player/engine/sample_ring.hpp"

namespace cv::player {

// The volume shared by the engine and the callback; atomic, so the callback takes no lock for it.
struct VolumeCell {
  std::atomic<float> value{1.0f};
};

// Takes what the ring holds (silence for the rest), applies the volume and advances the clock by
// the whole frames taken. Never waits for the decoder and never allocates.
void output_callback(std::span<float> out, const VolumeCell& volume, SampleRing& ring,
                     PlaybackClock& clock, std::uint16_t device_channels);

}  // namespace cv::player
