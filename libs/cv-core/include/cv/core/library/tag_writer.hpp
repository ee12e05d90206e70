#pragma once
// Writing tag fields into an audio file's tags, leaving every item it does not set as it was.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Opens the existing file (never creating it) and sets the present fields on the primary
// tag of its kind, in the tag's own version (an ID3v2.3 tag stays 2.3), and on the ID3v1,
// APE and RIFF INFO tags the file holds, which say the same or no longer hold the field.
// A missing primary tag is created from the items of the tag a reader takes instead (ID3v1,
// RIFF INFO, APE); an ADTS stream without an ID3v2 tag keeps its tags in APE. Setting a field
// replaces every item of its kind (a date also the ID3v2.3 year, date and time frames, the
// APE "Date" and the Vorbis YEAR). Every other item keeps its bytes: the tags are edited as
// bytes, not written again from what TagLib read of them. A tag TagLib read only in part is
// never saved ("reading {path}" above the reason), nor a save after which TagLib's reading
// or the items' bytes show a change the edit did not ask for. The tags go into a copy in the
// same folder, which is flushed, read back (its audio must be the original's) and renamed
// over the file; on any failure the file is as it was. Failures: "opening {path} for
// writing", "{path} is not a regular file", "reading {path}", "could not create tag of type
// {kind}", "saving tags to {path}".
Status write_tags(const std::filesystem::path& path, const TagWriteFields& fields);

namespace detail {

// One item of a tag as the file stores it: the tag ("ID3v2", "ID3v1", "APE", "Vorbis",
// "MP4", "INFO", or "FLAC" for the stream's own metadata blocks), the key it is found by (an
// ID3v2 frame id, a user text frame as "TXXX:DESCRIPTION", a field or item name in upper
// case, an MP4 atom name as its Latin-1 bytes, an ID3v1 field's name), and its bytes.
struct RawItem {
  std::string tag;
  std::string key;
  std::string bytes;
  auto operator<=>(const RawItem&) const = default;
};

}  // namespace detail

}  // namespace cv::core::library
