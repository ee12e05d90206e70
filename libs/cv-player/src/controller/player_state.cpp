/*
 * Copies the controller's state into a value that later queue changes do not touch; under shuffle,
 * asking for the upcoming entry also fixes that draw.
 */
#include "cv/player/player_state.hpp"

#include "cv/player/controller.hpp"

namespace cv::player {

PlayerState snapshot_player_state(const Controller& controller) {
  PlayerState s;
  s.state = controller.state();
  s.index = controller.queue().current;
  s.position_secs = controller.engine().position_secs();
  s.duration_secs = controller.duration();
  s.shuffle = controller.queue().shuffle;
  s.repeat = controller.queue().repeat;
  s.queue = controller.queue().items;
  s.next_index = controller.queue().upcoming();
  return s;
}

}  // namespace cv::player
