#include "cv/player/player_event.hpp"

#include <limits>

namespace cv::player {

std::pair<PlayerEventSender, PlayerEventReceiver> make_player_event_channel() {
  // No real bound: sending must never block the player.
  return make_channel<PlayerEvent>(std::numeric_limits<std::size_t>::max());
}

}  // namespace cv::player
