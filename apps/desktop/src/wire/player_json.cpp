#include "wire/player_json.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "cv/base/json_writer.hpp"
#include "wire/player_records.hpp"
#include "wire/record_json.hpp"

template <>
struct corvane::wire::EnumText<cv::player::PlayState> {
  static std::string_view text(cv::player::PlayState state) {
    return cv::player::play_state_text(state);
  }
};
template <>
struct corvane::wire::EnumText<cv::player::RepeatMode> {
  static std::string_view text(cv::player::RepeatMode mode) {
    return cv::player::repeat_mode_text(mode);
  }
};
CV_RECORD_JSON(cv::player::QueueItem, CV_QUEUE_ITEM_FIELDS)
CV_RECORD_JSON(cv::player::PlayerState, CV_PLAYER_STATE_FIELDS)

namespace corvane::wire {

std::string player_state_json(const cv::player::PlayerState& s) {
  cv::json::Writer w;
  write_value(w, s);
  return w.take();
}

// {"kind", ...} in the order the kind gives.
std::string player_event_json(const cv::player::PlayerEvent& event) {
  namespace pl = cv::player;
  cv::json::Writer w;
  w.begin_object();
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, pl::StateChanged>) {
          w.field("kind", "state_changed").key("state");
          write_value(w, e.state);
        } else if constexpr (std::is_same_v<E, pl::TrackChanged>) {
          w.field("kind", "track_changed").field("index", static_cast<std::uint64_t>(e.index));
          w.key("track");
          write_value(w, e.item);
          w.key("next_index");
          write_value(w, e.next_index);
        } else if constexpr (std::is_same_v<E, pl::Position>) {
          w.field("kind", "position").field("secs", e.secs).field("duration_secs", e.duration_secs);
        } else {
          w.field("kind", "queue_ended");
        }
      },
      event);
  w.end_object();
  return w.take();
}

}  // namespace corvane::wire
