#pragma once
// The organiser's journal of file moves in flight (table organize_moves): a move is recorded
// before its file is touched and forgotten in the same transaction that points the track at
// its new place, so no crash leaves a row naming a file that has gone.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;

struct OrganizeMove {
  std::int64_t id = 0;
  std::int64_t track_id = 0;
  std::string from;
  std::string to;

  bool operator==(const OrganizeMove&) const = default;
};

// Records a move about to start; answers its id (never one used before). Failure:
// "recording file move".
Result<std::int64_t> record_organize_move(LibraryConnection& conn, std::int64_t track_id,
                                          std::string_view from, std::string_view to);

// The file has reached `to`: the track's path becomes `to` and the record goes, together.
// Failures: "updating track path" (the transaction included), "forgetting file move".
Status finish_organize_move(LibraryConnection& conn, const OrganizeMove& move);

// The move did not happen (or was undone): only the record goes. Failure: "forgetting file
// move".
Status forget_organize_move(LibraryConnection& conn, std::int64_t move_id);

// Every record, oldest first. Failure: "reading file moves".
Result<std::vector<OrganizeMove>> pending_organize_moves(LibraryConnection& conn);

}  // namespace cv::core::db
