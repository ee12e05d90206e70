#pragma once
// Messages from the engine to its decode thread.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cv/player/engine/channel.hpp"

namespace cv::player {

// The actual position reached, or the decode thread's error text.
using SeekAnswer = std::variant<double, std::string>;

struct SeekCommand {
  double target_secs = 0.0;
  Sender<SeekAnswer> answer;
};
struct StopCommand {};
struct SetGainCommand {
  float gain = 1.0f;
};
struct SetEqCommand {
  std::optional<std::vector<float>> bands;
};

using DecodeCommand = std::variant<SeekCommand, StopCommand, SetGainCommand, SetEqCommand>;

inline constexpr std::size_t kCommandChannelCapacity = 8;

}  // namespace cv::player
