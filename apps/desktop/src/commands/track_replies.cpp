#include "commands/track_replies.hpp"

#include <algorithm>

#include "commands/replies.hpp"
#include "wire/library_json.hpp"

namespace corvane {

void write_tracks(cv::json::Writer& w, std::span<const cv::core::db::Track> tracks) {
  w.begin_array();
  for (const auto& t : tracks) wire::write_track_json(w, t);
  w.end_array();
}

void respond_tracks(Reply& reply, const cv::Result<std::vector<cv::core::db::Track>>& tracks) {
  if (!tracks) return respond_error(reply, tracks.error());
  cv::json::Writer out;
  write_tracks(out, *tracks);
  reply.resolve(out.take());
}

std::size_t sized_reply(std::size_t written, std::uint64_t rows, std::uint64_t expected) {
  const double per_row = static_cast<double>(written) / static_cast<double>(rows);
  // Never less than what is written and the room for a few rows more.
  return std::max(static_cast<std::size_t>(per_row * static_cast<double>(expected) * 1.05),
                  written + 2 * kRowRoom) +
         64;
}

}  // namespace corvane
