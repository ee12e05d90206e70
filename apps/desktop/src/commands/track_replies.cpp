#include "commands/track_replies.hpp"

#include "commands/replies.hpp"

namespace corvane {

void serialize_track(std::span<const cv::core::db::Track> tracks, cv::json::Writer& out) {
  out.begin_array();
  for (const auto& t : tracks) cv::core::db::write_track_json(out, t);
  out.end_array();
}

void serialize_track_list(Reply& reply, cv::Result<std::vector<cv::core::db::Track>> tracks) {
  if (!tracks) return respond_error(reply, tracks.error());
  cv::json::Writer out;
  serialize_track(*tracks, out);
  tracks->clear();
  reply.resolve(out.take());
}

}  // namespace corvane
