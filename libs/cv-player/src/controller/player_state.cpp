#include "cv/player/player_state.hpp"

#include "cv/base/json_writer.hpp"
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

std::string player_state_json(const PlayerState& s) {
  cv::json::Writer w;
  w.begin_object().field("state", play_state_text(s.state));
  if (s.index) {
    w.field("index", static_cast<std::uint64_t>(*s.index));
  } else {
    w.field_null("index");
  }
  w.field("position_secs", s.position_secs)
      .field("duration_secs", s.duration_secs)
      .field("shuffle", s.shuffle)
      .field("repeat", repeat_mode_text(s.repeat));
  w.key("queue").begin_array();
  for (const QueueItem& item : s.queue) write_queue_item_json(w, item);
  w.end_array();
  write_next_index(w, s.next_index);
  w.end_object();
  return w.take();
}

}  // namespace cv::player
