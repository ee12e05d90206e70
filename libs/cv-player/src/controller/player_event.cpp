#include "cv/player/player_event.hpp"

#include <limits>

#include "cv/base/json_writer.hpp"

namespace cv::player {

std::pair<PlayerEventSender, PlayerEventReceiver> make_player_event_channel() {
  // No real bound: sending must never block the player.
  return make_channel<PlayerEvent>(std::numeric_limits<std::size_t>::max());
}

std::string player_event_json(const PlayerEvent& event) {
  cv::json::Writer w;
  w.begin_object();
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, StateChanged>) {
          w.field("kind", "state_changed").field("state", play_state_text(e.state));
        } else if constexpr (std::is_same_v<E, TrackChanged>) {
          w.field("kind", "track_changed").field("index", static_cast<std::uint64_t>(e.index));
          w.key("track");
          write_queue_item_json(w, e.item);
          write_next_index(w, e.next_index);
        } else if constexpr (std::is_same_v<E, Position>) {
          w.field("kind", "position").field("secs", e.secs).field("duration_secs", e.duration_secs);
        } else {
          w.field("kind", "queue_ended");
        }
      },
      event);
  w.end_object();
  return w.take();
}

}  // namespace cv::player
