#include "wire/player_json.hpp"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "cv/base/json_writer.hpp"

namespace corvane::wire {

namespace {

using cv::player::QueueItem;

void write_queue_item_json(cv::json::Writer& w, const QueueItem& item) {
  // The writer turns non-finite numbers into null.
  w.begin_object()
      .field("id", item.id)
      .field("path", item.path)
      .field("title", item.title)
      .field("artist", item.artist)
      .field("album", item.album)
      .field("rg_track_gain", item.rg_track_gain)
      .field("rg_album_gain", item.rg_album_gain)
      .field("duration", item.duration)
      .end_object();
}

void write_next_index(cv::json::Writer& w, std::optional<std::size_t> index) {
  if (index) {
    w.field("next_index", static_cast<std::uint64_t>(*index));
  } else {
    w.field_null("next_index");
  }
}

}  // namespace

std::string player_state_json(const cv::player::PlayerState& s) {
  cv::json::Writer w;
  w.begin_object().field("state", cv::player::play_state_text(s.state));
  if (s.index) {
    w.field("index", static_cast<std::uint64_t>(*s.index));
  } else {
    w.field_null("index");
  }
  w.field("position_secs", s.position_secs)
      .field("duration_secs", s.duration_secs)
      .field("shuffle", s.shuffle)
      .field("repeat", cv::player::repeat_mode_text(s.repeat));
  w.key("queue").begin_array();
  for (const QueueItem& item : s.queue) write_queue_item_json(w, item);
  w.end_array();
  write_next_index(w, s.next_index);
  w.end_object();
  return w.take();
}

std::string player_event_json(const cv::player::PlayerEvent& event) {
  namespace pl = cv::player;
  cv::json::Writer w;
  w.begin_object();
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, pl::StateChanged>) {
          w.field("kind", "state_changed").field("state", pl::play_state_text(e.state));
        } else if constexpr (std::is_same_v<E, pl::TrackChanged>) {
          w.field("kind", "track_changed").field("index", static_cast<std::uint64_t>(e.index));
          w.key("track");
          write_queue_item_json(w, e.item);
          write_next_index(w, e.next_index);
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
