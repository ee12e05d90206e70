#include "organize/organize_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "cv/base/files.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/tracks.hpp"
#include "files/path_pattern.hpp"
#include "files/track_move.hpp"
#include "host/events.hpp"
#include "organize/folder_leftovers.hpp"
#include "organize/organize_change.hpp"
#include "state/change_settings.hpp"
#include "state/command_state.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON_DEFINE(corvane::organize::OrganizeChange, CV_ORGANIZE_CHANGE_FIELDS)

namespace corvane::organize {

namespace fs = std::filesystem;
namespace db = cv::core::db;

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

cv::Status create_parent_folder(const fs::path& target) {
  fs::path parent = target.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec)
    return cv::fail(
        fmt::format("create {}: {}", parent.string(), cv::files::os_error_text(ec.value())));
  return {};
}

cv::Result<std::uint64_t> apply_organize_moves(AppState& state,
                                               const std::vector<OrganizeChange>& changes,
                                               std::vector<OrganizeChange>* moved_back,
                                               std::vector<OrganizeChange>* failed) {
  std::uint64_t moved = 0;
  for (auto c = changes.begin(); c != changes.end(); ++c) {
    if (c->error || c->to.empty()) continue;
    const fs::path to(c->to);
    // Checked before any folder is made: a taken target is never written.
    if (something_at(to)) continue;
    cv::Status made = create_parent_folder(to);
    if (made) {
      auto done = move_track_file(state, c->track_id, c->from, c->to);
      if (done) {
        if (moved_back) moved_back->push_back({c->track_id, c->to, c->from, std::nullopt});
        ++moved;
        continue;
      }
      if (!failed) return cv::fail(std::move(done.error().error));
      if (done.error().library) {
        // Every later entry would fail the same way: they are all answered with it.
        const std::string text = done.error().error.outermost();
        for (; c != changes.end(); ++c)
          if (!c->error && !c->to.empty()) failed->push_back({c->track_id, c->from, c->to, text});
        return moved;
      }
      made = cv::fail(std::move(done.error().error));
    }
    if (!failed) return cv::fail(std::move(made.error()));
    failed->push_back({c->track_id, c->from, c->to, made.error().outermost()});
  }
  return moved;
}

namespace {

constexpr std::string_view kNotTheTracksFile = "not the track's file";

// Below one of the folders, and naming a file rather than a folder.
bool inside_music_folder(const fs::path& target, const std::vector<fs::path>& folders) {
  return target.has_filename() && std::ranges::any_of(folders, [&](const fs::path& folder) {
           return lies_inside(target, folder);
         });
}

}  // namespace

cv::Result<std::vector<OrganizeChange>> vet_requested_changes(
    AppState& state, const std::vector<OrganizeChange>& changes) {
  const std::vector<fs::path> folders = state.config.lock()->music_folders;
  std::vector<std::int64_t> ids;
  for (const OrganizeChange& c : changes)
    if (!c.error && !c.to.empty()) ids.push_back(c.track_id);
  auto tracks = [&] {
    auto conn = state.library.lock();
    return db::tracks_by_ids(*conn, ids);
  }();
  if (!tracks) return cv::fail(std::move(tracks.error()));
  std::unordered_map<std::int64_t, std::string> stored;
  for (db::Track& t : *tracks) stored.try_emplace(t.id, std::move(t.path));

  std::vector<OrganizeChange> vetted = changes;
  for (OrganizeChange& c : vetted) {
    if (c.error || c.to.empty()) continue;
    // Only a library file moves, and only from where the library has it.
    auto track = stored.find(c.track_id);
    if (track == stored.end() || track->second != c.from) {
      c.error = std::string(kNotTheTracksFile);
      continue;
    }
    const fs::path to = fs::path(c.to).lexically_normal();
    if (!inside_music_folder(to, folders)) {
      c.error = std::string(kOutsideMusicFolders);
      continue;
    }
    c.to = to.string();
  }
  return vetted;
}

}  // namespace corvane::organize

// The list names the change as the organiser's code does.
namespace corvane::wire {
using organize::OrganizeChange;
}  // namespace corvane::wire

CV_RECORD_JSON_DEFINE(corvane::organize::OrganizeApplyResult, CV_ORGANIZE_APPLY_RESULT_FIELDS)

namespace corvane {

using organize::OrganizeChange;
using organize::something_at;
namespace fs = std::filesystem;
namespace db = cv::core::db;

cv::Result<organize::OrganizeApplyResult> organize_apply(const AppHandle& app, AppState& state,
                                                         OrganizeApplyArgs args) {
  // The page's list is a request: entries it may not ask for are refused.
  const std::vector<OrganizeChange>& asked = args.changes;
  auto changes = organize::vet_requested_changes(state, asked);
  if (!changes) return std::unexpected(std::move(changes.error()));
  // Every entry is tried; one that cannot move is answered with its error. Undo covers the
  // moves made, never a target that was taken before, and only this organise: the one before
  // it is no longer what undo would revert.
  std::vector<OrganizeChange> back, not_moved;
  // The covers are in the journal before their tracks move: a crash never parts them.
  const std::vector<organize::UntrackedMove> covers =
      organize::journal_album_covers(state, *changes);
  auto moved = organize::apply_organize_moves(state, *changes, &back, &not_moved);
  organize::OrganizeUndo undo = organize::undo_of_moves(std::move(back));
  organize::tidy_after_organize(state, undo, covers);
  *state.organize_journal.lock() = std::move(undo);
  if (!moved) return std::unexpected(std::move(moved.error()));

  // Refused and failed entries, in the order asked.
  std::vector<OrganizeChange> failed;
  std::size_t next = 0;
  for (std::size_t i = 0; i < changes->size(); ++i) {
    const OrganizeChange& c = (*changes)[i];
    if (c.error && !asked[i].error && !asked[i].to.empty()) {
      failed.push_back(c);
    } else if (next < not_moved.size() && not_moved[next].track_id == c.track_id &&
               not_moved[next].from == c.from && not_moved[next].to == c.to) {
      failed.push_back(std::move(not_moved[next++]));
    }
  }
  if (*moved > 0 || failed.empty()) app.emit(event::kLibraryChanged, "null");
  return organize::OrganizeApplyResult{*moved, std::move(failed)};
}

cv::Status set_organize_config(AppState& state, OrganizeConfigArgs args) {
  // Stored as given, an empty pattern included.
  return change_settings(state, [&](cv::core::config::AppConfig& config) {
    config.organize.pattern = std::move(args.pattern);
    config.organize.auto_organize_downloads = args.auto_organize_downloads;
  });
}

cv::Result<std::vector<OrganizeChange>> organize_preview(AppState& state,
                                                         OrganizePatternArgs args) {
  const std::string& pattern = args.pattern;
  std::vector<db::Track> tracks;
  std::vector<fs::path> folders;
  {
    auto conn = state.library.lock();
    auto all = db::fetch_all_tracks(*conn);
    if (!all) return std::unexpected(std::move(all.error()));
    tracks = std::move(*all);
    // Lock order: library, then config.
    folders = state.config.lock()->music_folders;
  }

  std::unordered_map<std::string, std::int64_t> claims;
  std::vector<OrganizeChange> plan;
  plan.reserve(tracks.size());
  for (const db::Track& t : tracks) {
    OrganizeChange change{t.id, t.path, {}, std::nullopt};
    auto target = organize::pattern_target(t, pattern, folders);
    if (!target) {
      change.error = target.error().outermost();
    } else {
      change.to = target->string();
      if (change.to == t.path) {
        change.error = "already in place";
      } else if (auto claimed = claims.find(change.to); claimed != claims.end()) {
        change.error = fmt::format("conflicts with track {}", claimed->second);
      } else {
        claims.emplace(change.to, t.id);
      }
    }
    plan.push_back(std::move(change));
  }
  return plan;
}

cv::Result<std::uint64_t> organize_undo(const AppHandle& app, AppState& state) {
  organize::OrganizeUndo undo = std::exchange(*state.organize_journal.lock(), {});
  std::vector<OrganizeChange>& taken = undo.moves;
  // The folders the moves left go first, empty ones included.
  organize::recreate_removed_folders(undo);
  // The covers' ways back are in the journal before their tracks move back.
  const std::vector<organize::UntrackedMove> covers_back =
      organize::journal_covers_back(state, undo.covers);

  std::vector<OrganizeChange> not_undone;
  std::vector<fs::path> left;
  std::optional<cv::Error> failure;
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i < taken.size(); ++i) {
    const OrganizeChange& e = taken[i];
    if (e.error || e.to.empty()) continue;  // never a performed move
    auto row = [&] {
      auto conn = state.library.lock();
      return db::track_by_id(*conn, e.track_id);
    }();
    if (!row) {
      failure = std::move(row.error());
      break;
    }
    // The track has moved on (or gone) since: whatever lies at `from` now is not its file.
    if (!*row || (*row)->path != e.from) continue;
    fs::path from(e.from), to(e.to);
    // The file has gone from where it was put, or its former place is taken: try again later.
    if (!something_at(from) || something_at(to)) {
      not_undone.push_back(e);
      continue;
    }
    if (auto made = organize::create_parent_folder(to); !made) {
      failure = std::move(made.error());
      break;
    }
    if (auto done = organize::move_track_file(state, e.track_id, e.from, e.to); !done) {
      failure = std::move(done.error().error);
      // Only a file left in its former place (the next start points the row at it) spends
      // the entry; otherwise it went back to where the library names it.
      if (done.error().file_moved) ++i;
      break;
    }
    left.push_back(from.parent_path());
    ++count;
  }
  // A folder made again that nothing came back to goes again.
  left.insert(left.end(), undo.removed_folders.begin(), undo.removed_folders.end());
  // The covers follow only a whole undo; otherwise they wait with the rest.
  std::vector<OrganizeChange> covers_left = std::move(undo.covers);
  if (failure) {
    for (const organize::UntrackedMove& c : covers_back) {
      organize::drop_untracked_move(state, c);
      covers_left.push_back({organize::kNoTrack, c.from, c.to, std::nullopt});
    }
  } else {
    std::vector<OrganizeChange> waiting =
        organize::undo_leftovers(state, covers_back, std::move(left));
    covers_left.insert(covers_left.end(), std::make_move_iterator(waiting.begin()),
                       std::make_move_iterator(waiting.end()));
  }
  if (failure)
    for (; i < taken.size(); ++i)
      if (!taken[i].error && !taken[i].to.empty()) not_undone.push_back(std::move(taken[i]));

  // Moves that were not undone stay undoable, ahead of anything journalled since.
  if (!not_undone.empty() || !covers_left.empty()) {
    auto journal = state.organize_journal.lock();
    journal->moves.insert(journal->moves.begin(), std::make_move_iterator(not_undone.begin()),
                          std::make_move_iterator(not_undone.end()));
    journal->covers.insert(journal->covers.begin(), std::make_move_iterator(covers_left.begin()),
                           std::make_move_iterator(covers_left.end()));
  }
  if (failure) return std::unexpected(std::move(*failure));
  app.emit(event::kLibraryChanged, "null");
  return count;
}

}  // namespace corvane
