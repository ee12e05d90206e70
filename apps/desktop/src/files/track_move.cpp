#include "files/track_move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "cv/base/files.hpp"
#include "cv/base/log.hpp"
#include "cv/core/db/organize_moves.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "files/path_pattern.hpp"

namespace corvane::organize {

namespace fs = std::filesystem;
namespace db = cv::core::db;

namespace {

constexpr std::string_view kTarget = "corvane_lib";

std::unexpected<TrackMoveFailure> failure(cv::Error error, bool library, bool file_moved) {
  return std::unexpected(TrackMoveFailure{std::move(error), library, file_moved});
}

// A failure here is left to the next start, which drops a record whose file never moved.
void forget(AppState& state, std::int64_t move_id) {
  auto conn = state.library.lock();
  (void)db::forget_organize_move(*conn, move_id);
}

bool lstat_of(const std::string& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0;
}

bool same_contents(const std::string& a, const std::string& b) {
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fa < 0) return false;
  const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  std::array<char, 65536> ba{}, bb{};
  bool same = true;
  while (same) {
    const ssize_t na = ::read(fa, ba.data(), ba.size());
    const ssize_t nb = na <= 0 ? na : ::read(fb, bb.data(), static_cast<std::size_t>(na));
    if (na < 0 || nb != na) {
      same = false;
    } else if (na == 0) {
      char extra;
      same = ::read(fb, &extra, 1) == 0;
      break;
    } else {
      same = std::equal(ba.begin(), ba.begin() + na, bb.begin());
    }
  }
  ::close(fa);
  ::close(fb);
  return same;
}

// Whether the interrupted move had put the file at its target. Both names present means a
// link-then-unlink or a copy that was cut short before the source went; the target is put in
// place only whole, so the same file or the same bytes there mean the move had done its work,
// and the source is removed to complete it. Anything else at the target is not this file.
bool reached_target(const db::OrganizeMove& m) {
  struct stat to {};
  if (!lstat_of(m.to, to) || S_ISDIR(to.st_mode)) return false;
  struct stat from {};
  if (!lstat_of(m.from, from)) return errno == ENOENT;
  const bool same_file = from.st_dev == to.st_dev && from.st_ino == to.st_ino;
  if (!same_file && (from.st_size != to.st_size || !same_contents(m.from, m.to))) return false;
  if (::unlink(m.from.c_str()) != 0) return false;
  cv::files::sync_folder(fs::path(m.from).parent_path());
  return true;
}

}  // namespace

fs::path move_temp_path(const fs::path& folder, std::int64_t move_id) {
  return folder / fmt::format(".corvane-move-{}.part", move_id);
}

std::expected<void, TrackMoveFailure> move_track_file(AppState& state, std::int64_t track_id,
                                                      const std::string& from,
                                                      const std::string& to) {
  auto recorded = [&] {
    auto conn = state.library.lock();
    return db::record_organize_move(*conn, track_id, from, to);
  }();
  if (!recorded) return failure(std::move(recorded.error()), true, false);
  const db::OrganizeMove move{*recorded, track_id, from, to};
  const fs::path temp = move_temp_path(fs::path(to).parent_path(), move.id);

  // A copy to another file system takes its time, so it is made before the lock; what is
  // left is quick.
  const bool across = crosses_file_systems(from, to);
  if (across) {
    if (auto staged = stage_copy(from, to, temp); !staged) {
      forget(state, move.id);
      return failure(std::move(staged.error()), false, false);
    }
  }
  {
    // Under the library's lock: a scan between the file's move and its row's would drop the
    // row.
    auto conn = state.library.lock();
    cv::Status placed = across ? place_copy(from, to, temp) : move_file(from, to, temp);
    if (!placed) {
      (void)db::forget_organize_move(*conn, move.id);
      return failure(std::move(placed.error()), false, false);
    }
    auto finished = db::finish_organize_move(*conn, move);
    if (!finished) {
      // The library still names the old place: put the file back there.
      if (move_file(to, from, move_temp_path(fs::path(from).parent_path(), move.id))) {
        (void)db::forget_organize_move(*conn, move.id);
        return failure(std::move(finished.error()), true, false);
      }
      return failure(std::move(finished.error()), true, true);
    }
  }
  // Whoever holds the old path (the play queue) follows the file.
  state.listeners.track_file_moved.announce(state, track_id, from, to);
  return {};
}

bool folder_holds_a_track(db::LibraryConnection& conn, const fs::path& folder) {
  const std::string prefix = (folder / "").string();
  // The paths that begin with the folder's: from "folder/" up to, not including, "folder0"
  // ("0" follows "/").
  std::string end = prefix;
  end.back() = '0';
  const db::SqlValue params[] = {db::sql_text(prefix), db::sql_text(end)};
  auto paths = db::query_list<std::string>(
      conn, "SELECT path FROM tracks WHERE path >= ?1 AND path < ?2", params,
      {"querying folder tracks", "querying folder tracks", "querying folder tracks"},
      [](const db::Statement& s) { return db::col::text(s, 0); });
  if (!paths) return true;
  return std::ranges::any_of(
      *paths, [&](const std::string& p) { return fs::path(p).parent_path() == folder; });
}

namespace {

// The tracks have left the file's folder for the one it goes to.
bool tracks_went(db::LibraryConnection& conn, const std::string& from, const std::string& to) {
  return !folder_holds_a_track(conn, fs::path(from).parent_path()) &&
         folder_holds_a_track(conn, fs::path(to).parent_path());
}

bool something_at(const std::string& path) {
  struct stat st {};
  return lstat_of(path, st);
}

}  // namespace

cv::Result<UntrackedMove> journal_untracked_move(AppState& state, std::string from,
                                                 std::string to) {
  auto recorded = [&] {
    auto conn = state.library.lock();
    return db::record_organize_move(*conn, kNoTrack, from, to);
  }();
  if (!recorded) return cv::fail(std::move(recorded.error()));
  return UntrackedMove{*recorded, std::move(from), std::move(to)};
}

cv::Result<bool> settle_untracked_move(AppState& state, const UntrackedMove& move) {
  const bool follow = tracks_went(*state.library.lock(), move.from, move.to);
  cv::Status placed;
  const bool moving = follow && something_at(move.from) && !something_at(move.to);
  // No row follows the file, so no lock is held while it moves.
  if (moving)
    placed =
        move_file(move.from, move.to, move_temp_path(fs::path(move.to).parent_path(), move.id));
  forget(state, move.id);
  if (!placed) return cv::fail(std::move(placed.error()));
  return moving;
}

void drop_untracked_move(AppState& state, const UntrackedMove& move) {
  forget(state, move.id);
}

cv::Result<std::uint64_t> recover_interrupted_moves(AppState& state) {
  auto conn = state.library.lock();
  auto pending = db::pending_organize_moves(*conn);
  if (!pending) return cv::fail(std::move(pending.error()));
  std::uint64_t finished = 0;
  // A cut-short copy, on the way there or back.
  for (const db::OrganizeMove& m : *pending)
    for (const fs::path& folder : {fs::path(m.to).parent_path(), fs::path(m.from).parent_path()})
      ::unlink(move_temp_path(folder, m.id).c_str());
  // The tracks first: the files that are no track go where their tracks are then.
  for (const db::OrganizeMove& m : *pending) {
    if (m.track_id == kNoTrack) continue;
    auto row = db::track_by_id(*conn, m.track_id);
    if (!row) return cv::fail(std::move(row.error()));
    const bool finish = *row && (*row)->path == m.from && reached_target(m);
    if (finish) {
      if (auto done = db::finish_organize_move(*conn, m); !done)
        return cv::fail(std::move(done.error()));
      cv::log::info(kTarget, "finished an interrupted move of track {}: {} -> {}", m.track_id,
                    m.from, m.to);
      ++finished;
    } else if (auto dropped = db::forget_organize_move(*conn, m.id); !dropped) {
      return cv::fail(std::move(dropped.error()));
    }
  }
  for (const db::OrganizeMove& m : *pending) {
    if (m.track_id != kNoTrack) continue;
    // Where its tracks went it goes too; where they stayed it goes back, or stays.
    const db::OrganizeMove want =
        tracks_went(*conn, m.from, m.to) ? m : db::OrganizeMove{m.id, m.track_id, m.to, m.from};
    if (!reached_target(want) && something_at(want.from) && !something_at(want.to)) {
      if (auto placed =
              move_file(want.from, want.to, move_temp_path(fs::path(want.to).parent_path(), m.id));
          !placed)
        cv::log::warn(kTarget, "could not finish an interrupted move of {}: {}", want.from,
                      placed.error().outermost());
    }
    if (auto dropped = db::forget_organize_move(*conn, m.id); !dropped)
      return cv::fail(std::move(dropped.error()));
  }
  return finished;
}

}  // namespace corvane::organize
