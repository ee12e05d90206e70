#pragma once
// Albums, artists and the library totals. Albums meet tracks by title alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;
class Statement;

struct Album {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::uint32_t> year;
  std::optional<std::string> art_path;
  std::uint32_t track_count = 0;
  std::uint64_t duration_ms = 0;
  bool is_compilation = false;
  std::uint32_t distinct_artists = 0;

  bool operator==(const Album&) const = default;
};

// An artist-list entry; album-artist entries have id 0.
struct Artist {
  std::int64_t id = 0;
  std::string name;
  std::uint32_t track_count = 0;
  std::uint32_t album_count = 0;

  bool operator==(const Artist&) const = default;
};

struct LibraryStats {
  std::uint32_t track_count = 0;
  std::uint32_t album_count = 0;
  std::uint32_t artist_count = 0;
  std::uint64_t total_duration_ms = 0;

  bool operator==(const LibraryStats&) const = default;
};

// "various", "compilation", "soundtrack" or "v.a." anywhere, any case.
bool is_various_artists(const std::optional<std::string>& artist);

// Reads the current row of an album statement whose columns are, by position: id, title,
// artist, year, art_path, track_count, duration_ms, distinct_artists.
Result<Album> next_album_row(const Statement& stmt);

// An album row without a year of its own answers the lowest year among its tracks (the
// scanner never stores one on the row).
Result<std::vector<Album>> fetch_albums(LibraryConnection& conn);
// The albums whose stored artist is the name, by year, then title.
Result<std::vector<Album>> fetch_album_artist_albums(LibraryConnection& conn,
                                                     std::string_view name);
Result<std::vector<Artist>> fetch_artists(LibraryConnection& conn);
Result<std::vector<Artist>> fetch_album_artists(LibraryConnection& conn);
Result<LibraryStats> library_stats(LibraryConnection& conn);

// A row with an artist is preferred over one without.
Result<std::optional<std::int64_t>> album_id_by_title(LibraryConnection& conn,
                                                      std::string_view title);
// The row whose title and artist match exactly (no artist matches only NULL), else a new one.
Result<std::int64_t> get_or_create_album(LibraryConnection& conn, std::string_view title,
                                         const std::optional<std::string>& artist);
// Sets the art of the album row and of every track with its title; answers the tracks changed.
Result<std::uint64_t> set_album_art(LibraryConnection& conn, std::int64_t album_id,
                                    std::string_view art_path);
// Renames the artist row and the tracks that carry the old name; answers the tracks changed.
Result<std::uint64_t> rename_artist(LibraryConnection& conn, std::int64_t artist_id,
                                    std::string_view new_name);

}  // namespace cv::core::db
