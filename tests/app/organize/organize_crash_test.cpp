// Organising that survives a crash: the start-up that finishes or undoes what the move journal
// holds, and organise runs of the harness killed with SIGKILL at many points, on one file
// system and across two.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/organize_moves.hpp"
#include "cv/core/db/tracks.hpp"
#include "files/track_move.hpp"
#include "move_crash_fixture.hpp"
#include "organize_fixture.hpp"

namespace corvane::organize_fixture {
namespace {

using Json = nlohmann::json;

using move_crash::pending;

// What a crash left on disk for one journalled move of a.flac to out/a.flac.
struct Leftover {
  const char* what;
  bool at_source;
  enum { Nothing, SameBytes, SameFile, OtherFile, Partial } at_target;
  bool row = true;
  // Where the row must name afterwards, and which files must be there.
  bool row_at_target;
};

class Recovery : public OrganizeFixture {
 protected:
  fs::path music_ = home_ / "Music";
};

TEST_F(Recovery, StartUpFinishesOrDropsEveryJournalledMove) {
  const Leftover cases[] = {
      {"renamed, row not yet updated", false, Leftover::Nothing, true, true},
      {"never moved", true, Leftover::Nothing, true, false},
      {"copy cut short", true, Leftover::Partial, true, false},
      {"copy in place, source not yet removed", true, Leftover::SameBytes, true, true},
      {"linked, source not yet unlinked", true, Leftover::SameFile, true, true},
      {"another file took the target", true, Leftover::OtherFile, true, false},
      {"the track has gone", false, Leftover::Nothing, false, false},
  };
  for (const Leftover& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path from = music_ / "a.flac", to = music_ / "out/a.flac";
    fs::remove_all(music_);
    sql("DELETE FROM tracks");
    const std::int64_t id = add_track(from, {.title = "A"});
    ASSERT_TRUE(db::set_rating(*state_->library.lock(), id, 4));
    auto move = db::record_organize_move(*state_->library.lock(), id, from.string(), to.string());
    ASSERT_TRUE(move);
    const fs::path part = organize::move_temp_path(to.parent_path(), *move);
    fs::create_directories(to.parent_path());
    switch (c.at_target) {
      case Leftover::Nothing:
        if (!c.at_source) fs::rename(from, to);
        break;
      case Leftover::SameBytes:
        fs::copy_file(from, to);
        break;
      case Leftover::SameFile:
        fs::create_hard_link(from, to);
        break;
      case Leftover::OtherFile:
        cv::test::write_file(to, "another file");
        break;
      case Leftover::Partial:
        cv::test::write_file(part, "half");
        break;
    }
    if (!c.row) sql("DELETE FROM tracks WHERE id = " + std::to_string(id));

    auto recovered = organize::recover_interrupted_moves(*state_);
    ASSERT_TRUE(recovered) << recovered.error().chain();
    EXPECT_EQ(*recovered, c.row_at_target ? 1u : 0u);
    EXPECT_TRUE(pending(*state_->library.lock()).empty());
    EXPECT_FALSE(fs::exists(part));
    if (!c.row) {
      EXPECT_FALSE(has_row(id));
      EXPECT_TRUE(fs::exists(to));
      continue;
    }
    const fs::path named = c.row_at_target ? to : from;
    EXPECT_EQ(track_path(id), named.string());
    EXPECT_EQ(cv::test::read_file(named), from.string());
    EXPECT_EQ(db::track_by_id(*state_->library.lock(), id).value()->rating, 4u);
    // A finished move leaves one file; a dropped one leaves what was there.
    if (c.row_at_target) {
      EXPECT_FALSE(fs::exists(from));
    }
    if (c.at_target == Leftover::OtherFile) {
      EXPECT_EQ(cv::test::read_file(to), "another file");
    }
  }
}

// A cover follows its album's tracks: a crash leaves it whole at one place, the one where
// the tracks are. Track a had reached the new folder; the journal holds the cover's move and,
// unless it had finished, the move of the album's last track b.
TEST_F(Recovery, StartUpPutsAnInterruptedCoverWhereItsTracksAre) {
  enum Last { Finished, RenamedNotRecorded, NeverMoved };
  const struct {
    const char* what;
    Last b;
    bool at_source, at_target, partial;
    bool cover_at_target;  // where the cover is afterwards
  } cases[] = {
      {"album moved, cover never moved", Finished, true, false, false, true},
      {"album moved, cover copy cut short", Finished, true, false, true, true},
      {"album moved, cover copy in place, source not yet removed", Finished, true, true, false,
       true},
      {"album moved, cover renamed", Finished, false, true, false, true},
      {"last track renamed, row not yet updated: the pair finishes", RenamedNotRecorded, true,
       false, false, true},
      {"last track never moved: the cover stays with it", NeverMoved, true, false, false, false},
      {"last track never moved, cover renamed: it comes back", NeverMoved, false, true, false,
       false},
      {"last track never moved, cover copied: the copy goes", NeverMoved, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path from = music_ / "old/cover.jpg", to = music_ / "new/cover.jpg";
    fs::remove_all(music_);
    sql("DELETE FROM tracks");
    sql("DELETE FROM organize_moves");
    add_track(music_ / "new/a.flac");
    const fs::path b_from = music_ / "old/b.flac", b_to = music_ / "new/b.flac";
    const std::int64_t b = add_track(c.b == Finished ? b_to : b_from);
    if (c.at_source) cv::test::write_file(from, "image");
    if (c.at_target) cv::test::write_file(to, "image");
    auto cover = db::record_organize_move(*state_->library.lock(), organize::kNoTrack,
                                          from.string(), to.string());
    ASSERT_TRUE(cover);
    if (c.b != Finished) {
      ASSERT_TRUE(
          db::record_organize_move(*state_->library.lock(), b, b_from.string(), b_to.string()));
      if (c.b == RenamedNotRecorded) fs::rename(b_from, b_to);
    }
    const fs::path part = organize::move_temp_path(to.parent_path(), *cover);
    if (c.partial) cv::test::write_file(part, "ima");

    auto recovered = organize::recover_interrupted_moves(*state_);
    ASSERT_TRUE(recovered) << recovered.error().chain();
    EXPECT_EQ(*recovered, c.b == RenamedNotRecorded ? 1u : 0u);
    EXPECT_TRUE(pending(*state_->library.lock()).empty());
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(track_path(b), (c.b == NeverMoved ? b_from : b_to).string());
    EXPECT_EQ(fs::exists(to), c.cover_at_target);
    EXPECT_EQ(fs::exists(from), !c.cover_at_target);
    EXPECT_EQ(cv::test::read_file(c.cover_at_target ? to : from), "image");
  }
}

// --- The harness killed mid-organise --------------------------------------------------

using move_crash::CrashHome;
using move_crash::CrashPlan;

// The organise request: every track from where it started to its target.
std::string organise_line(const CrashHome& home, int id) {
  Json changes = Json::array();
  for (const move_crash::Seed& s : home.seeds())
    changes.push_back(
        {{"track_id", s.id}, {"from", s.from.string()}, {"to", s.to.string()}, {"error", nullptr}});
  return move_crash::request_line(id, "organize_apply", {{"changes", changes}});
}

// Every track moved into `target_root`/out, and the album's cover with them; after a crash
// the whole plan is organised once more: moves already made are refused as stale, the rest
// must go through, and the cover is always where its tracks are.
void kill_at_every_point(const fs::path& target_root, std::size_t file_size, int tracks) {
  CrashPlan plan;
  plan.make_home = [&](const fs::path& root) {
    auto home = std::make_unique<CrashHome>(root, file_size, tracks, [](const CrashHome& h, int i) {
      return h.out() / fmt::format("{:02} - T{}.flac", i, i);
    });
    home->add_cover();
    return home;
  };
  plan.requests = [](const CrashHome& h) { return organise_line(h, 2); };
  plan.watched = [](const CrashHome& h) {
    return std::vector<fs::path>{h.out(), h.db_path().parent_path()};
  };
  plan.finish = [](const CrashHome& h) {
    move_crash::run_to_the_end(h, organise_line(h, 1), 1);
    return true;
  };
  move_crash::kill_at_every_point(target_root, plan);
}

TEST(OrganizeCrash, KilledAtAnyPointOnOneFileSystemNoRowLosesItsFile) {
  kill_at_every_point({}, 64, 3);
}

dev_t device_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

TEST(OrganizeCrash, KilledAtAnyPointAcrossFileSystemsNoRowLosesItsFile) {
  // The copies go from the temporary folder to shared memory, another file system.
  char pattern[] = "/dev/shm/corvane-test-XXXXXX";
  if (::access("/dev/shm", W_OK) != 0 || !::mkdtemp(pattern))
    GTEST_SKIP() << "no second file system to move to";
  const fs::path other(pattern);
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{other};
  if (device_of(other) == device_of(fs::temp_directory_path()))
    GTEST_SKIP() << "the temporary folder is on the same file system";
  // Large enough to be copied in more than one piece.
  kill_at_every_point(other, 3 << 19, 2);
}

}  // namespace
}  // namespace corvane::organize_fixture
