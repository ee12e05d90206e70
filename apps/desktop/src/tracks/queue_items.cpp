/*
 * Copies a library row into a queue entry for the player.
 */
#include "tracks/queue_items.hpp"

namespace corvane {

cv::player::QueueItem make_queue_item(const cv::core::db::Track& track) {
  cv::player::QueueItem item;
  item.id = track.id;
  item.path = track.path;
  item.title = track.title;
  item.artist = track.artist.value_or("");
  item.album = track.album.value_or("");
  item.rg_track_gain = track.rg_track_gain;
  item.rg_album_gain = track.rg_album_gain;
  // Divided as a double to keep the fraction: 215500 ms becomes 215.5 s.
  item.duration = static_cast<double>(track.duration_ms) / 1000.0;
  return item;
}

}  // namespace corvane
