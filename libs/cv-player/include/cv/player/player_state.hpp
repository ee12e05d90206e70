#pragma once
// The player snapshot every player command answers.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cv/player/queue_item.hpp"

namespace cv::player {

class Controller;

struct PlayerState {
  PlayState state = PlayState::Stopped;
  std::optional<std::size_t> index;
  double position_secs = 0.0;
  double duration_secs = 0.0;
  bool shuffle = false;
  RepeatMode repeat = RepeatMode::Off;
  std::vector<QueueItem> queue;
  std::optional<std::size_t> next_index;  // the entry the queue steps to next
};

// Taken under the player lock, right after the caller's change.
PlayerState snapshot_player_state(const Controller& controller);

}  // namespace cv::player
