#pragma once
// The browse facets: genres (split from the raw tag text), decades and formats.

#include <cstdint>
#include <string>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;

struct FacetRow {
  std::string name;
  std::uint32_t track_count = 0;
  std::uint32_t album_count = 0;
  bool is_lossless = false;

  bool operator==(const FacetRow&) const = default;
};

// Genre pieces cut at ';' and '/', trimmed; ordered by their full lower case, then bytes.
Result<std::vector<FacetRow>> fetch_genre_facets(LibraryConnection& conn);
// "1990s" and so on, ascending.
Result<std::vector<FacetRow>> fetch_decade_facets(LibraryConnection& conn);
// The stored format texts in byte order, lossless ones marked.
Result<std::vector<FacetRow>> fetch_format_facets(LibraryConnection& conn);

// FLAC, ALAC, WAV, AIFF, APE, WV or WAVPACK in any ASCII case.
bool is_lossless_format(std::string_view format);

}  // namespace cv::core::db
