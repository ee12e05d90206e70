#pragma once
// The advanced library search: free words through the full-text index, field:value
// terms as conditions on single columns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/tracks.hpp"

namespace cv::core::db {

class LibraryConnection;

// Splits at Unicode white space outside double quotes; quotes are dropped.
std::vector<std::string> tokenize_search(std::string_view query);

// The statement and every value it binds, in placeholder order (the limit last).
struct SearchQuery {
  std::string sql;
  std::vector<std::string> values;
};

// `now` is the current Unix time in seconds (for the days-back form).
SearchQuery build_search_query(std::string_view query, std::uint32_t limit, std::int64_t now);

Result<std::vector<Track>> search_advanced_query(LibraryConnection& conn, std::string_view query,
                                                 std::uint32_t limit);

}  // namespace cv::core::db
