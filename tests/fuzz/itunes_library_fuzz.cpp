// A library property list, XML or binary, as the import reads it: the tracks' locations
// and the playlists. Any bytes give a library or a failure, and a location that decodes
// decodes to UTF-8.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cv/core/library/itunes_library.hpp"
#include "cv/core/library/m3u_list.hpp"
#include "fuzz_check.hpp"

namespace {

void check_location(std::string_view location) {
  namespace lib = cv::core::library;
  auto path = lib::itunes_location_path(location);
  if (path) CV_FUZZ_CHECK(!lib::utf8_error_text(*path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace lib = cv::core::library;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto library = lib::parse_itunes_library(bytes);
  if (library) {
    for (const lib::ItunesTrackEntry& track : library->tracks)
      if (track.location) check_location(*track.location);
  }
  // The same bytes as one location text, for the escapes the tree rarely carries.
  check_location(bytes.substr(0, 4096));
  return 0;
}
