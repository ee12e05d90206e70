#pragma once
// The parts of an iTunes library property list (XML or binary) that an import uses.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::core::library {

struct ItunesTrackEntry {
  std::string key;                      // as written in "Tracks"
  std::optional<std::string> location;  // none: no "Location" string
};

// A user-made playlist: the "Track ID" of each usable item, in order.
struct ItunesPlaylist {
  std::string name;
  std::vector<std::int64_t> track_ids;
};

struct ItunesLibrary {
  std::vector<ItunesTrackEntry> tracks;  // dictionary entries only, in file order
  std::vector<ItunesPlaylist> playlists;
  // The "Music Folder" string as a path (itunes_location_path); none when absent or not
  // UTF-8.
  std::optional<std::string> music_folder;
};

// Failures: "parsing XML: " + the reader's message, "not a plist dictionary",
// "no Tracks section". Entity declarations are refused, so nothing outside is ever read.
Result<ItunesLibrary> read_itunes_library(const std::filesystem::path& path);
Result<ItunesLibrary> parse_itunes_library(std::string_view bytes);

// The file's path (file_url_path), normalised when it is absolute; another host's file gives
// a relative path. Failure: the UTF-8 error text.
Result<std::string> itunes_location_path(std::string_view location);

// The file a track's location path names on this machine: the path itself, spelt as on disk
// (file_on_disk); else, for a path below the library's music folder, the same path below the
// first of `music_folders` that holds it. So a library that iTunes for Windows wrote
// ("C:/Users/.../iTunes Media/...") finds the files copied into the music folders here.
std::optional<std::string> itunes_file_on_disk(
    std::string_view path, const std::optional<std::string>& music_folder,
    std::span<const std::filesystem::path> music_folders);

}  // namespace cv::core::library
