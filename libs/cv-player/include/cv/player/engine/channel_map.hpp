#pragma once
// Fits interleaved samples of one channel count to the device's channel count.

#include <cstdint>
#include <vector>

namespace cv::player {

// Mono is copied to every channel, a mono device gets the mean of channels 0 and 1, otherwise
// device channel i plays source channel min(i, S - 1). Returns the input unchanged when the
// counts agree.
std::vector<float> map_channels(std::vector<float> samples, std::uint16_t source_channels,
                                std::uint16_t device_channels);

}  // namespace cv::player
