#pragma once
// The library side of renaming a track, an album or an artist.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/tracks.hpp"

namespace cv::core::db {

class LibraryConnection;

// "UPDATE tracks SET title ..."; failure: "renaming track".
Status set_track_title(LibraryConnection& conn, std::int64_t id, std::string_view title);

// Exactly the tracks `rename_album_rows` retitles: the album's title and, when the album
// row has an artist, that artist as album artist or artist. An unknown id gives none.
Result<std::vector<Track>> fetch_album_rename_tracks(LibraryConnection& conn,
                                                     std::int64_t album_id);

// The album row's title and the scoped tracks' album columns, in one go. Failures:
// "loading album", "renaming album", "renaming album tracks".
Status rename_album_rows(LibraryConnection& conn, std::int64_t album_id, std::string_view new_name);

// The artist row's name, or none; failure: "loading artist".
Result<std::optional<std::string>> artist_name(LibraryConnection& conn, std::int64_t artist_id);

// Whether an artist row other than this one already has the name.
Result<bool> artist_name_taken(LibraryConnection& conn, std::int64_t artist_id,
                               std::string_view name);

// Full Unicode lower-casing (a renamed file's extension).
std::string lower_case_full(std::string_view text);

}  // namespace cv::core::db
