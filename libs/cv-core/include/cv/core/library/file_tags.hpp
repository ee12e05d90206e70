#pragma once
// Reading one audio file's properties, tags, ReplayGain values and cover.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::json {
class Writer;
}

namespace cv::core::library {

struct FileTags {
  std::filesystem::path path;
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
  std::optional<std::vector<std::uint8_t>> art;
  std::optional<std::string> art_mime;
  std::uint64_t file_size = 0;
  std::int64_t mtime = 0;
  std::optional<double> rg_track_gain;
  std::optional<double> rg_track_peak;
  std::optional<double> rg_album_gain;
  std::optional<double> rg_album_peak;
  std::optional<std::string> sort_artist;
  std::optional<std::string> sort_album_artist;
  std::optional<std::string> sort_album;
};

// Opens the file through the tag reader, which tells its kind from the content.
// Failures: "opening {path}", "reading {path}" or "stat {path}" above the cause.
Result<FileTags> read_file_tags(const std::filesystem::path& path);

// Field names as keys, in field order; `art` as an array of byte values.
void write_file_tags_json(json::Writer& w, const FileTags& tags);

// Item texts as the reader turns them into values (absent when they do not read).
// An optional "+", then ASCII digits only, within 32 bits.
std::optional<std::uint32_t> parse_tag_number(std::string_view text);
// A track or disc number: as above, or "N/M" (number and total, as ID3 writes it) giving N.
std::optional<std::uint32_t> parse_position_number(std::string_view text);
// Trimmed, trailing "dB" removed (repeatedly), decimal comma accepted.
std::optional<double> parse_gain_text(std::string_view text);
// Trimmed decimal number; no unit, no comma.
std::optional<double> parse_peak_text(std::string_view text);
// The year of an ISO 8601 style date or date and time ("2004", "2004-05-01T10:00").
std::optional<std::uint32_t> year_of_date_text(std::string_view text);

}  // namespace cv::core::library
