// Renames that survive a crash: track and album renames in the harness killed with SIGKILL at
// many points; the next start finishes or drops each journalled move, so no row loses its
// file, its rating or its playlist entry.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "move_crash_fixture.hpp"

namespace corvane::move_crash {
namespace {

constexpr int kTracks = 3;

std::unique_ptr<CrashHome> make_home(const CrashHome::TargetOf& target_of) {
  return std::make_unique<CrashHome>(fs::path(), 64, kTracks, target_of);
}

std::vector<fs::path> rename_folders(const CrashHome& h) {
  return {h.music(), h.music() / "in", h.db_path().parent_path()};
}

// Each track renamed to R<i>, request ids from `first` on.
std::string track_renames(const CrashHome& h, int first) {
  std::string lines;
  for (int i = 0; i < kTracks; ++i)
    lines += request_line(
        first + i, "track_rename",
        {{"trackId", h.seeds()[i].id}, {"newName", fmt::format("R{}", i)}, {"mode", "filename"}});
  return lines;
}

TEST(RenameCrash, TrackRenamesKilledAtAnyPointKeepEveryRowWithItsFile) {
  CrashPlan plan;
  plan.make_home = [](const fs::path&) {
    return make_home(
        [](const CrashHome& h, int i) { return h.music() / "in" / fmt::format("R{}.flac", i); });
  };
  plan.requests = [](const CrashHome& h) { return track_renames(h, 2); };
  plan.last_id = 1 + kTracks;
  plan.watched = rename_folders;
  // Renaming again moves what had not moved yet; a track already there stays.
  plan.finish = [](const CrashHome& h) {
    run_to_the_end(h, track_renames(h, 1), kTracks);
    return true;
  };
  kill_at_every_point({}, plan);
}

TEST(RenameCrash, AnAlbumRenameKilledAtAnyPointKeepsEveryRowWithItsFile) {
  CrashPlan plan;
  plan.make_home = [](const fs::path&) {
    return make_home([](const CrashHome& h, int i) {
      return h.music() / "Renamed" / fmt::format("t{}.flac", i);
    });
  };
  plan.requests = [](const CrashHome& h) {
    return request_line(2, "album_rename",
                        {{"albumId", h.album_id()}, {"newName", "Renamed"}, {"mode", "filename"}});
  };
  plan.watched = rename_folders;
  // Half an album in each folder cannot be renamed as one: it is enough that nothing is lost.
  plan.finish = [](const CrashHome& h) {
    const std::vector<std::string> paths = h.stored_paths();
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (paths[i] != h.seeds()[i].to.string()) return false;
    return true;
  };
  kill_at_every_point({}, plan);
}

}  // namespace
}  // namespace corvane::move_crash
