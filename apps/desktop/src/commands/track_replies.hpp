#pragma once
// A track list written into the answer as its rows are read, for the lists too long to hold
// as records.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/db/tracks.hpp"
#include "state/command_state.hpp"
#include "wire/answer_json.hpp"
#include "wire/library_json.hpp"

namespace corvane {

// Rows written before a streamed reply is sized for the rest.
inline constexpr std::uint64_t kSizingRows = 64;
// The room left below which a sized reply is sized again (a row is a few hundred bytes).
inline constexpr std::size_t kRowRoom = 64 * 1024;
// Bytes for `expected` rows like the first `rows` (which took `written`), with a margin.
std::size_t sized_reply(std::size_t written, std::uint64_t rows, std::uint64_t expected);
// A track list written as its rows were read; the page's type is a list of Track.
using StreamedTracks = wire::Written<std::vector<cv::core::db::Track>>;

// Writes each row into the answer as the query reads it, under the library lock: a long list
// is never held as records. `stream(conn, sink)` gives a Status. With `count(conn)` (the rows
// to expect, or an error) the answer is sized once, from the first rows, instead of growing
// and copying as it fills.
template <class Stream>
cv::Result<StreamedTracks> stream_tracks(
    AppState& state, Stream&& stream,
    const std::function<cv::Result<std::uint64_t>(cv::core::db::LibraryConnection&)>& count = {}) {
  cv::json::Writer out;
  out.begin_array();
  const cv::Status status = with_library(state, [&](cv::core::db::LibraryConnection& c) {
    std::uint64_t expected = 0;
    if (count) {
      auto n = count(c);
      if (!n) return cv::Status(std::unexpected(std::move(n.error())));
      expected = *n;
    }
    std::uint64_t rows = 0;
    return cv::Status(std::forward<Stream>(stream)(c, [&](const cv::core::db::TrackView& t) {
      wire::write_track_json(out, t);
      ++rows;
      // Sized again from all the rows so far when the room runs short, rather than doubled:
      // a reply of hundreds of megabytes is not held twice over.
      if (expected > rows &&
          (rows == kSizingRows || (rows > kSizingRows && out.capacity() - out.size() < kRowRoom)))
        out.reserve(sized_reply(out.size(), rows, expected));
    }));
  });
  if (!status) return std::unexpected(status.error());
  out.end_array();
  return StreamedTracks{out.take()};
}

}  // namespace corvane
