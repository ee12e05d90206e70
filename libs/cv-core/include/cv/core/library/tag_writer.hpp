#pragma once
// Writing tag fields into an audio file's primary tag, leaving every other tag as it was.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cv/base/error.hpp"

namespace cv::core::library {

// Absent fields leave the file's item unchanged; nothing is ever removed through it.
struct TagWriteFields {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::uint32_t> track_no;
  std::optional<std::uint32_t> year;
  std::optional<std::string> genre;

  bool operator==(const TagWriteFields&) const = default;
};

// Opens the existing file (never creating it), sets the present fields on the primary tag
// of its kind and saves every tag back without copying one into another. A missing primary
// tag is created from the items of the tag a reader takes instead (ID3v1, RIFF INFO, APE).
// Setting a field replaces every item of its kind (a date also the ID3v2.3 year, date and
// time frames, the APE "Date" and the Vorbis YEAR). A tag the reader read only in part is
// never saved ("reading {path}" above the reason), nor a save that would drop an item it
// was not asked to change. The tags go into a copy in the same folder, which is flushed,
// read back (its audio must be the original's) and renamed over the file; on any failure the
// file is as it was. Failures: "opening {path} for writing", "{path} is not a regular file",
// "reading {path}", "could not create tag of type {kind}", "saving tags to {path}".
Status write_tags(const std::filesystem::path& path, const TagWriteFields& fields);

}  // namespace cv::core::library
