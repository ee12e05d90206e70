#include "cv/player/queue_item.hpp"

#include "cv/base/json_writer.hpp"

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

RepeatMode repeat_mode_from_text(std::string_view text) {
  if (text == "one") return RepeatMode::One;
  if (text == "all") return RepeatMode::All;
  return RepeatMode::Off;
}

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

}  // namespace cv::player
