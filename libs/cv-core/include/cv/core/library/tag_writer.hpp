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
// of its kind (created when missing) and saves every tag back without copying one into
// another. The tags go into a copy in the same folder, which is flushed, read back (its
// audio must be the original's) and renamed over the file; on any failure the file is as it
// was. Failures: "opening {path} for writing", "{path} is not a regular file", "reading
// {path}", "could not create tag of type {kind}", "saving tags to {path}".
Status write_tags(const std::filesystem::path& path, const TagWriteFields& fields);

}  // namespace cv::core::library
