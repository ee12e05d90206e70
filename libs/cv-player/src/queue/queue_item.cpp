/*
 * Maps play states and repeat modes to fixed lowercase words, and repeat words back to modes.
 */
#include "cv/player/queue_item.hpp"

namespace cv::player {

std::string_view play_state_text(PlayState state) {
  switch (state) {
    case PlayState::Playing:
      return "playing";
    case PlayState::Paused:
      return "paused";
    case PlayState::Stopped:
      break;
  }
  return "stopped";
}

std::string_view repeat_mode_text(RepeatMode mode) {
  switch (mode) {
    case RepeatMode::All:
      return "all";
    case RepeatMode::One:
      return "one";
    case RepeatMode::Off:
      break;
  }
  return "off";
}

// The match is exact and cannot fail: "off", "All" and the empty text all read as Off.
RepeatMode repeat_mode_from_text(std::string_view text) {
  if (text == "one") return RepeatMode::One;
  if (text == "all") return RepeatMode::All;
  return RepeatMode::Off;
}

}  // namespace cv::player
