#pragma once
// Track rows read by column name: the names are looked up once per statement.

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"

namespace cv::core::db::detail {

inline constexpr size_t kTrackColumnCount = kTrackFields.size();

struct TrackColumns {
  std::array<int, kTrackColumnCount> at{};
  static Result<TrackColumns> resolve(const Statement& stmt);
};

Result<Track> read_track(const Statement& stmt, const TrackColumns& cols);

// Prepare, bind and collect a track list, each failure under its own context.
Result<std::vector<Track>> query_tracks(LibraryConnection& conn, std::string_view sql,
                                        std::span<const SqlValue> params, const ListContexts& ctx);
// The same, each row to `each`.
Status stream_tracks(LibraryConnection& conn, std::string_view sql,
                     std::span<const SqlValue> params, const ListContexts& ctx,
                     const TrackSink& each);

}  // namespace cv::core::db::detail
