#pragma once
// One planned or recorded move of one track's file.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::organize {

struct OrganizeChange {
  std::int64_t track_id = 0;
  std::string from;
  std::string to;  // empty when there is no target
  std::optional<std::string> error;

  bool operator==(const OrganizeChange&) const = default;
};

// The way back of the last organise or downloads move (the organiser undo list).
struct OrganizeUndo {
  // Track moves: `from` is where a file went, `to` where it was.
  std::vector<OrganizeChange> moves;
  // The cover images that followed their album, in the same form, with track id 0.
  std::vector<OrganizeChange> covers;
  // The folders the moves left empty and that were removed, in the order removed.
  std::vector<std::string> removed_folders;

  bool operator==(const OrganizeUndo&) const = default;
};

// An undo list of track moves alone.
inline OrganizeUndo undo_of_moves(std::vector<OrganizeChange> moves) {
  OrganizeUndo undo;
  undo.moves = std::move(moves);
  return undo;
}

}  // namespace corvane::organize
