#pragma once
// Finding a library track by its title and artist, as a listening party names its entries:
// the other apps know nothing of our track ids.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;

struct TitleArtist {
  std::string_view title;
  std::string_view artist;  // "" matches a track without an artist too
};

// The id of the oldest track (the lowest id) whose title and artist equal the given ones
// exactly (case counts; an absent artist compares as ""), or none.
Result<std::optional<std::int64_t>> match_track(LibraryConnection& conn, std::string_view title,
                                                std::string_view artist);
// The same for each pair, in order: one indexed query per pair, never a read of the table.
Result<std::vector<std::optional<std::int64_t>>> match_tracks(LibraryConnection& conn,
                                                              std::span<const TitleArtist> wanted);

}  // namespace cv::core::db
