#pragma once
// Track rows read by column name: the names are looked up once per statement.

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"

namespace cv::core::db::detail {

inline constexpr size_t kTrackColumnCount = kTrackFields.size();

struct TrackColumns {
  std::array<int, kTrackColumnCount> at{};
  static Result<TrackColumns> resolve(const Statement& stmt);
};

Result<Track> read_track(const Statement& stmt, const TrackColumns& cols);
// The row in place, into `row`; the first field that fails ends the read.
Status read_track_view(const Statement& stmt, const TrackColumns& cols, TrackView& row);

// Prepare, bind and collect a track list, each failure under its own context.
Result<std::vector<Track>> query_tracks(LibraryConnection& conn, std::string_view sql,
                                        std::span<const SqlValue> params, const ListContexts& ctx);
// The same, each row to `each`.
Status stream_tracks(LibraryConnection& conn, std::string_view sql,
                     std::span<const SqlValue> params, const ListContexts& ctx,
                     const TrackSink& each);

// One read transaction for a list that takes several statements, or many steps of one:
// outside one, each statement takes and drops the WAL read lock for itself. None inside a
// caller's transaction (the reads share its snapshot), nor when BEGIN fails (the reads answer
// the same without it).
std::optional<Transaction> read_snapshot(LibraryConnection& conn);
// The rows of `ids` whole, in the order of `ids`; an id without a row is passed over.
Result<std::vector<Track>> tracks_in_order(LibraryConnection& conn,
                                           std::span<const std::int64_t> ids,
                                           const ListContexts& ctx);
// The same rows, each to `each`.
Status stream_tracks_in_order(LibraryConnection& conn, std::span<const std::int64_t> ids,
                              const ListContexts& ctx, const TrackSink& each);

}  // namespace cv::core::db::detail
