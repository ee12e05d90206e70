#pragma once
// Reading one audio file's properties, tags, ReplayGain values and cover.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/track_fields.hpp"

namespace cv::core::library {

// The fields marked FileTags in the track field list, and what only a file has.
struct FileTags {
  std::filesystem::path path;
#define CV_FILE_TAGS_MEMBER(name, type, in_new_track, in_file_tags) \
  CV_TRACK_IF_##in_file_tags(type name{};)
  CV_TRACK_FIELDS(CV_FILE_TAGS_MEMBER)
#undef CV_FILE_TAGS_MEMBER
  // The chosen picture (the front cover, else the first) and its MIME type.
  std::optional<std::vector<std::uint8_t>> art;
  std::optional<std::string> art_mime;
};

// Opens the file through the tag reader, which tells its kind from the content.
// Failures: "opening {path}", "reading {path}" or "stat {path}" above the cause.
Result<FileTags> read_file_tags(const std::filesystem::path& path);

// Item texts as the reader turns them into values (absent when they do not read).
// An optional "+", then ASCII digits only, within 32 bits.
std::optional<std::uint32_t> parse_tag_number(std::string_view text);
// A track or disc number: as above, or "N/M" (number and total, as ID3 writes it) giving N.
std::optional<std::uint32_t> parse_position_number(std::string_view text);
// Trimmed, trailing "dB" removed (repeatedly), decimal comma accepted.
std::optional<double> parse_gain_text(std::string_view text);
// Trimmed decimal number; no unit, no comma.
std::optional<double> parse_peak_text(std::string_view text);
// The year of an ISO 8601 style date or date and time ("2004", "2004-05-01T10:00"), which
// a note may follow after white space ("2001-03-18 (recorded)").
std::optional<std::uint32_t> year_of_date_text(std::string_view text);

}  // namespace cv::core::library
