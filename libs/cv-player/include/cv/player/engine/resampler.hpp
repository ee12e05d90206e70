#pragma once
// Linear-interpolation rate conversion of one packet; nothing carries over between packets.

#include <cstdint>
#include <span>
#include <vector>

namespace cv::player {

std::vector<float> resample_linear(std::span<const float> input, std::uint32_t source_rate,
                                   std::uint32_t dest_rate, std::uint16_t channels);

}  // namespace cv::player
