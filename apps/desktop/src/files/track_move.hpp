#pragma once
// One track's file moved together with its row, through the move journal of library.db: each
// move is recorded before the file is touched and forgotten in the transaction that updates
// the path, so a crash at any point leaves what the next start needs to finish or undo it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "cv/base/error.hpp"
#include "cv/core/db/connection.hpp"
#include "state/app_state.hpp"

namespace corvane::organize {

struct TrackMoveFailure {
  cv::Error error;
  // The library failed, not the file: every later move would fail the same way.
  bool library = false;
  // The file lies at the target although the row still names the source; the journal keeps
  // the move, and the next start points the row at the file.
  bool file_moved = false;
};

// Moves the file from `from` to `to` (whose folder exists and which the caller found free)
// and points the track's row at it, both under the library's lock so that no scan sees the
// file between its two names (a copy to another file system is made before the lock).
// Failures: move_file's texts, "recording file move", "updating track path"; after a failed
// update the file is put back where the row says. A finished move is announced on the state's
// track_file_moved list, with no lock held.
std::expected<void, TrackMoveFailure> move_track_file(AppState& state, std::int64_t track_id,
                                                      const std::string& from,
                                                      const std::string& to);

// The track id under which the journal records a move of a file that is no track (an album's
// cover image): row ids start at 1, so it names none.
inline constexpr std::int64_t kNoTrack = 0;

// Whether the library holds a track right in the folder (not below it); a failed read counts
// as held. Takes the connection the caller holds.
bool folder_holds_a_track(cv::core::db::LibraryConnection& conn,
                          const std::filesystem::path& folder);

// A file that is no track and follows its album's tracks from its folder to another (a cover
// image): its move is in the journal before any of those tracks moves, and is made only once
// the library holds no track in its folder and one in the other. So a crash at any point
// leaves it with its tracks: the next start makes or takes back the move by the same rule.
struct UntrackedMove {
  std::int64_t id = 0;
  std::string from;
  std::string to;
};

// Records the move. Failure: "recording file move".
cv::Result<UntrackedMove> journal_untracked_move(AppState& state, std::string from, std::string to);

// Once the tracks have moved: the file follows them when their folders say so and nothing
// lies at `to`; the record goes either way. Answers whether the file moved. Failures:
// move_file's texts (the file then stays where it was).
cv::Result<bool> settle_untracked_move(AppState& state, const UntrackedMove& move);

// The tracks did not go: the record goes, the file stays.
void drop_untracked_move(AppState& state, const UntrackedMove& move);

// The temporary name of a journalled move's copy in a folder.
std::filesystem::path move_temp_path(const std::filesystem::path& folder, std::int64_t move_id);

// At start-up, before anything scans: every move the journal still holds is finished (the
// file reached the target: the row follows it) or dropped (the file is still at the source,
// or the track has gone), and partial copies are removed. Then a file that is no track is
// left whole at one place, the one where its tracks are (see UntrackedMove). Answers the
// number of tracks finished.
cv::Result<std::uint64_t> recover_interrupted_moves(AppState& state);

}  // namespace corvane::organize
