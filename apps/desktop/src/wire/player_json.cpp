/*
 * Turns the player's state and events into JSON text, each call filling a Writer of its own
 * through write_value. The specialisations must precede the functions that instantiate them.
 */
#include "wire/player_json.hpp"

#include <string_view>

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
// Defined before the state and the track_changed event, which both hold queue items.
CV_RECORD_JSON(cv::player::QueueItem, CV_QUEUE_ITEM_FIELDS)
CV_RECORD_JSON_DEFINE(cv::player::PlayerState, CV_PLAYER_STATE_FIELDS)
#define CV_PLAYER_EVENT_KIND_JSON(Type, kind, LIST) CV_RECORD_JSON_KIND(Type, "kind", kind, LIST)
CV_PLAYER_EVENT_KINDS(CV_PLAYER_EVENT_KIND_JSON)
#undef CV_PLAYER_EVENT_KIND_JSON

namespace corvane::wire {

std::string player_state_json(const cv::player::PlayerState& s) {
  cv::json::Writer w;
  write_value(w, s);
  return w.take();
}

// The variant is visited and the held kind's writer runs: QueueEnded, with no fields, gives
// {"kind":"queue_ended"}. Kinds have no write_sorted.
std::string player_event_json(const cv::player::PlayerEvent& event) {
  cv::json::Writer w;
  write_value(w, event);
  return w.take();
}

}  // namespace corvane::wire
