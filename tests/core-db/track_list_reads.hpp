/*
 * Turns track reads that hand over one row at a time into plain vectors. A fetch function fixes
 * its connection and its limit or genre name in a lambda, and the shared collector calls that
 * lambda with the callback that gathers the rows. The vector keeps the order in which the rows
 * arrive.
 */
#pragma once
// The home and genre lists collected whole, as a test compares them; the application only
// streams them.

#include <cstdint>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/track_lists.hpp"

namespace cv::test {

// Stream is a callable that takes the row callback and returns a result that tests false on
// failure and carries an error.
template <class Stream>
Result<std::vector<core::db::Track>> collect_tracks(const Stream& stream) {
  std::vector<core::db::Track> out;
  // Rows arrive as TrackView and are stored as Track records, so the vector does not hold views.
  auto st = stream([&](const core::db::TrackView& t) { out.push_back(core::db::to_track(t)); });
  // Rows gathered before a failure are dropped, so a caller gets the error and not a partial list.
  if (!st) return fail(std::move(st.error()));
  return out;
}

inline Result<std::vector<core::db::Track>> fetch_recently_played(core::db::LibraryConnection& conn,
                                                                  std::uint32_t limit) {
  return collect_tracks(
      [&](const auto& each) { return stream_recently_played(conn, limit, each); });
}
inline Result<std::vector<core::db::Track>> fetch_recently_added(core::db::LibraryConnection& conn,
                                                                 std::uint32_t limit) {
  return collect_tracks([&](const auto& each) { return stream_recently_added(conn, limit, each); });
}
inline Result<std::vector<core::db::Track>> fetch_loved_tracks(core::db::LibraryConnection& conn,
                                                               std::uint32_t limit) {
  return collect_tracks([&](const auto& each) { return stream_loved_tracks(conn, limit, each); });
}
inline Result<std::vector<core::db::Track>> fetch_top_rated(core::db::LibraryConnection& conn,
                                                            std::uint32_t limit) {
  return collect_tracks([&](const auto& each) { return stream_top_rated(conn, limit, each); });
}
inline Result<std::vector<core::db::Track>> fetch_genre_tracks(core::db::LibraryConnection& conn,
                                                               std::string_view name) {
  return collect_tracks([&](const auto& each) { return stream_genre_tracks(conn, name, each); });
}

}  // namespace cv::test
