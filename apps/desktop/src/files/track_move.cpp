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

cv::Status move_untracked_file(AppState& state, const std::string& from, const std::string& to) {
  auto recorded = [&] {
    auto conn = state.library.lock();
    return db::record_organize_move(*conn, kNoTrack, from, to);
  }();
  if (!recorded) return cv::fail(std::move(recorded.error()));
  // No row follows the file, so no lock is held while it moves.
  cv::Status placed = move_file(from, to, move_temp_path(fs::path(to).parent_path(), *recorded));
  forget(state, *recorded);
  return placed;
}

cv::Result<std::uint64_t> recover_interrupted_moves(AppState& state) {
  auto conn = state.library.lock();
  auto pending = db::pending_organize_moves(*conn);
  if (!pending) return cv::fail(std::move(pending.error()));
  std::uint64_t finished = 0;
  for (const db::OrganizeMove& m : *pending) {
    // A copy cut short, on the way there or back.
    for (const fs::path& folder : {fs::path(m.to).parent_path(), fs::path(m.from).parent_path()})
      ::unlink(move_temp_path(folder, m.id).c_str());
    if (m.track_id == kNoTrack) {
      // Whole at the target: the source copy goes; otherwise it stays where it was.
      (void)reached_target(m);
      if (auto dropped = db::forget_organize_move(*conn, m.id); !dropped)
        return cv::fail(std::move(dropped.error()));
      continue;
    }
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
  return finished;
}

}  // namespace corvane::organize
