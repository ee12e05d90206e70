#pragma once
// The searches table: one row per distinct query text, with a saved mark and the time it
// was last searched; and the per-user counts of the transfers table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/soulseek.hpp"

namespace cv::core::db {

class LibraryConnection;

// A new query gets a row that is not saved; a known one only has last_used moved.
Status record_search(LibraryConnection& conn, std::string_view query, std::int64_t last_used);
// Most recent first; a negative limit sets no bound.
Result<std::vector<SearchHistoryEntry>> search_history(LibraryConnection& conn, std::int64_t limit);
// Saved rows only, most recent first.
Result<std::vector<SearchHistoryEntry>> saved_searches(LibraryConnection& conn);
Status set_search_saved(LibraryConnection& conn, std::int64_t id, bool saved);
Status delete_search(LibraryConnection& conn, std::int64_t id);
// Removes every row that is not saved.
Status clear_search_history(LibraryConnection& conn);

struct PeerDownloads {
  std::string username;
  std::int64_t downloads = 0;  // rows in every state
  bool operator==(const PeerDownloads&) const = default;
};

// Users of the transfers table, most rows first.
Result<std::vector<PeerDownloads>> peer_download_counts(LibraryConnection& conn);

}  // namespace cv::core::db
