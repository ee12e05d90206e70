#pragma once
// The tracks table: the Track row record, its strict reader, lookups, lists and updates.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::json {
class Writer;
}

namespace cv::core::db {

class LibraryConnection;
class Statement;

// One row of `tracks`, its 35 columns in column order.
struct Track {
  std::int64_t id = 0;
  std::string path;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::uint32_t> track_no;
  std::optional<std::uint32_t> disc_no;
  std::uint64_t duration_ms = 0;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> bit_depth;
  std::optional<std::uint16_t> channels;
  std::optional<std::uint32_t> bitrate_kbps;
  std::string format;
  std::optional<std::uint32_t> year;
  std::optional<std::string> genre;
  std::optional<std::string> art_path;
  std::uint64_t file_size = 0;
  std::int64_t mtime = 0;
  std::int64_t date_added = 0;
  std::optional<std::int64_t> last_played;
  std::uint32_t play_count = 0;
  std::uint32_t rating = 0;
  std::optional<double> rg_track_gain;
  std::optional<double> rg_track_peak;
  std::optional<double> rg_album_gain;
  std::optional<double> rg_album_peak;
  std::optional<std::string> lyrics;
  bool loved = false;
  std::optional<std::string> sort_artist;
  std::optional<std::string> sort_album_artist;
  std::optional<std::string> sort_album;
  std::optional<std::string> device_id;
  bool unavailable = false;
  bool moved = false;

  bool operator==(const Track&) const = default;
};

// What a scanned file contributes to its row (the upsert's ?1..?26).
struct NewTrack {
  std::string path;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::uint32_t> track_no;
  std::optional<std::uint32_t> disc_no;
  std::int64_t duration_ms = 0;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> bit_depth;
  std::optional<std::uint16_t> channels;
  std::optional<std::uint32_t> bitrate_kbps;
  std::string format;
  std::optional<std::uint32_t> year;
  std::optional<std::string> genre;
  std::optional<std::string> art_path;
  std::int64_t file_size = 0;
  std::int64_t mtime = 0;
  std::optional<double> rg_track_gain;
  std::optional<double> rg_track_peak;
  std::optional<double> rg_album_gain;
  std::optional<double> rg_album_peak;
  std::optional<std::string> sort_artist;
  std::optional<std::string> sort_album_artist;
  std::optional<std::string> sort_album;
  std::optional<std::string> device_id;
};

// Reads the current row by column name (any statement selecting every tracks column).
Result<Track> track_from_row(const Statement& stmt);
// Steps a bound statement to its end, one Track per row, in row order.
Result<std::vector<Track>> collect_tracks(Statement& stmt);

// The JSON object sent to the user interface: snake_case keys in column order.
void write_track_json(json::Writer& w, const Track& t);

Result<std::vector<Track>> fetch_all_tracks(LibraryConnection& conn);
Result<std::vector<Track>> fetch_album_tracks(LibraryConnection& conn, std::int64_t album_id);
Result<std::vector<Track>> fetch_artist_tracks(LibraryConnection& conn, std::int64_t artist_id);
// Tracks in the folder or below it, newest first.
Result<std::vector<Track>> downloaded_tracks(LibraryConnection& conn, std::string_view folder);
// In the order of the ids; ids without a row are skipped, repeated ids repeat.
Result<std::vector<Track>> tracks_by_ids(LibraryConnection& conn,
                                         std::span<const std::int64_t> ids);
Result<std::optional<Track>> track_by_id(LibraryConnection& conn, std::int64_t id);
Result<std::optional<Track>> track_by_path(LibraryConnection& conn, std::string_view path);

// Inserts the file's row or refreshes the scanned columns of its existing row; answers
// the row's id in both cases.
Result<std::int64_t> upsert_track(LibraryConnection& conn, const NewTrack& t);

Status set_rating(LibraryConnection& conn, std::int64_t id, std::uint32_t rating);
Status set_loved(LibraryConnection& conn, std::int64_t id, bool loved);
// Removes the row only (its playlist entries go by the cascade); the file stays.
Status delete_track(LibraryConnection& conn, std::int64_t id);
Status set_lyrics(LibraryConnection& conn, std::int64_t id,
                  const std::optional<std::string>& lyrics);
Status set_track_unavailable(LibraryConnection& conn, std::int64_t id);
// One more play, last played now; an id without a row changes nothing.
Status record_play(LibraryConnection& conn, std::int64_t id);
Status update_track_path(LibraryConnection& conn, std::int64_t id, std::string_view path);
Result<std::uint64_t> clear_moved_markers(LibraryConnection& conn);

// Whether a track with this title (and artist, or no artist) exists, ASCII case ignored.
Result<bool> count_title_matches(LibraryConnection& conn, std::string_view title,
                                 const std::optional<std::string>& artist);

// The LIKE pattern for "this folder or anything below it", wildcards escaped ('\').
std::string folder_like_pattern(std::string_view folder);

}  // namespace cv::core::db
