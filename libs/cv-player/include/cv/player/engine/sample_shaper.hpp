#pragma once
// Brings one decoded buffer into the output's shape: channel map, rate, gain, equaliser.

#include <cstdint>
#include <vector>

#include "cv/player/engine/equalizer.hpp"

namespace cv::player {

// Gains this close to unity leave the samples untouched.
inline constexpr float kUnityGainTolerance = 0.0001f;

std::vector<float> shape_samples(std::vector<float> samples, std::uint32_t source_rate,
                                 std::uint16_t source_channels, std::uint32_t device_rate,
                                 std::uint16_t device_channels, float gain, Equalizer* eq);

}  // namespace cv::player
