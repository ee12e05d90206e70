#include "commands/track_replies.hpp"

#include "commands/replies.hpp"

namespace corvane {

void write_tracks(cv::json::Writer& w, std::span<const cv::core::db::Track> tracks) {
  w.begin_array();
  for (const auto& t : tracks) cv::core::db::write_track_json(w, t);
  w.end_array();
}

void respond_tracks(Reply& reply, const cv::Result<std::vector<cv::core::db::Track>>& tracks) {
  if (!tracks) return respond_error(reply, tracks.error());
  cv::json::Writer out;
  write_tracks(out, *tracks);
  reply.resolve(out.take());
}

}  // namespace corvane
