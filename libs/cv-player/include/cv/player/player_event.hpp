#pragma once
// The player's messages to the player-event bridge, on an unbounded channel with any number of
// senders and one receiver; a message sent after the receiver has gone is dropped.

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "cv/player/engine/channel.hpp"
#include "cv/player/queue_item.hpp"

namespace cv::player {

struct StateChanged {
  PlayState state = PlayState::Stopped;
};
struct TrackChanged {
  QueueItem item;
  std::size_t index = 0;
  std::optional<std::size_t> next_index;  // what plays after it, as the queue will step
};
struct Position {
  double secs = 0.0;
  double duration_secs = 0.0;
};
struct QueueEnded {};
// The queue stepped to an entry whose file could not be opened; it goes on past it.
struct OpenFailed {
  std::size_t index = 0;
  std::string path;
  std::string error;  // the whole chain of the open's failure
};

using PlayerEvent = std::variant<StateChanged, TrackChanged, Position, QueueEnded, OpenFailed>;

using PlayerEventSender = Sender<PlayerEvent>;
using PlayerEventReceiver = Receiver<PlayerEvent>;

std::pair<PlayerEventSender, PlayerEventReceiver> make_player_event_channel();

}  // namespace cv::player
