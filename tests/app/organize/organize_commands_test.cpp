// The organiser's preview and undo, called through invoke_router in-process against a real
// library.db and the music folders of the live settings.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/base/json.hpp"
#include "inline_commands_fixture.hpp"
#include "organize/organize_change.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace corvane::inline_commands_fixture {
namespace {

using organize::OrganizeChange;

// Checks that a preview plans targets below a music folder and leaves files and events alone, and
// that undo works through the journal in app state. The preview tests use made-up paths such as /m
// that exist only as library rows, while the undo tests put real files under the temporary home.
// Undo entries run from the current place to the former one. An entry that is undone leaves the
// journal, one whose file or former place is not ready stays, and a hard failure ends the run with
// the remaining entries kept.
std::string preview_args(std::string_view pattern) {
  return "{\"pattern\":" + cv::json::quote(pattern) + "}";
}

TEST_F(InlineCommands, OrganizePreviewPlansAgainstTheFirstContainingFolder) {
  // Containment goes by whole path components: "/m" is a string prefix of "/music/x/t.flac" but
  // does not contain it, so the plan goes on to "/music". An outside track gets an empty target,
  // while one already in place keeps its target beside the error.
  struct Case {
    const char* what;
    std::vector<fs::path> folders;
    std::string track;
    std::string to;
    std::optional<std::string> error;
  } cases[] = {
      {"first folder in order that contains it",
       {"/m", "/music"},
       "/music/x/t.flac",
       "/music/Band/Album/00 - T.flac",
       std::nullopt},
      {"the outer folder comes first",
       {"/music", "/music/rock"},
       "/music/rock/t.flac",
       "/music/Band/Album/00 - T.flac",
       std::nullopt},
      {"a folder with a trailing slash",
       {"/music/"},
       "/music/t.flac",
       "/music/Band/Album/00 - T.flac",
       std::nullopt},
      {"a name prefix is no folder",
       {"/m/a"},
       "/m/ab/t.flac",
       "",
       "outside the configured music folders"},
      {"no folders", {}, "/m/t.flac", "", "outside the configured music folders"},
      {"already at its target",
       {"/m"},
       "/m/Band/Album/00 - T.flac",
       "/m/Band/Album/00 - T.flac",
       "already in place"},
  };
  for (const auto& c : cases) {
    // The preview covers the whole library, so a row left from the last case would add a second
    // entry to the array compared below.
    sql("DELETE FROM tracks");
    // No track number is given, so %track% comes out as 00 in the expected names.
    auto id = add_track(c.track, "T", std::nullopt, 1000, "Band");
    state_->config.lock()->music_folders = c.folders;
    auto a = run("organize_preview", preview_args("%albumartist%/%album%/%track% - %title%"));
    ASSERT_TRUE(a.ok) << c.what << ": " << a.body;
    // The error key is present as null when there is none, and comparing the whole array also
    // proves there is exactly one entry.
    Json want = {{"track_id", id}, {"from", c.track}, {"to", c.to}, {"error", nullptr}};
    if (c.error) want["error"] = *c.error;
    EXPECT_EQ(a.json(), Json::array({want})) << c.what;
  }
}

TEST_F(InlineCommands, OrganizePreviewConflictsAndTargetsOutsideTheFolder) {
  state_->config.lock()->music_folders = {"/m"};
  // Read in title, then artist order: "Same" by A before "Same" by B.
  auto b = add_track("/m/2.flac", "Same", "B", 1000, "X");
  // Added after b, so the plan order checked below cannot come from insertion order. All three
  // tracks render to the same target, /m/X/Album/00 - Same.flac.
  auto a = add_track("/m/1.flac", "Same", "A", 1000, "X");
  auto in_place = add_track("/m/X/Album/00 - Same.flac", "Same", "C", 1000, "X");
  auto plan =
      run("organize_preview", preview_args("%albumartist%/%album%/%track% - %title%")).json();
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0]["track_id"], a);
  EXPECT_TRUE(plan[0]["error"].is_null());
  EXPECT_EQ(plan[0]["to"], "/m/X/Album/00 - Same.flac");
  EXPECT_EQ(plan[1]["track_id"], b);
  EXPECT_EQ(plan[1]["error"], "conflicts with track " + std::to_string(a));
  // A track already in place claims nothing, and the later claim by another is kept.
  EXPECT_EQ(plan[2]["track_id"], in_place);
  EXPECT_EQ(plan[2]["error"], "already in place");

  // A pattern may not climb out of the music folder.
  auto out = run("organize_preview", preview_args("../../%title%")).json();
  ASSERT_EQ(out.size(), 3u);
  for (const auto& e : out) {
    // The refusal replaces the earlier results too: even the track that was in place is now
    // reported as outside, with no target.
    EXPECT_EQ(e["to"], "");
    EXPECT_EQ(e["error"], "outside the configured music folders");
  }
  EXPECT_TRUE(events_->take().empty());
}

// Builds journal entries by hand, so undo can be tested without running an apply first.
class OrganizeUndo : public InlineCommands {
 protected:
  // A performed move in undo form: the file now at `now`, formerly at `before`.
  OrganizeChange moved(std::int64_t id, const fs::path& now, const fs::path& before,
                       bool create = true) {
    // The id in the content lets a test tell which file ended up at a path. With create false the
    // row names a file that is not there.
    if (create) cv::test::write_file(now, "audio " + std::to_string(id));
    // The row must name `now`, because undo drops an entry whose track is no longer at that path.
    // The path goes into the SQL unescaped, so it may not hold a single quote.
    sql("UPDATE tracks SET path = '" + now.string() + "' WHERE id = " + std::to_string(id));
    return {id, now.string(), before.string(), std::nullopt};
  }
  std::vector<OrganizeChange> journal() { return state_->organize_journal.lock()->moves; }
  bool library_changed() {
    // Exactly one event is required, so a repeated announcement fails as well as a missing one.
    auto events = events_->take();
    return events.size() == 1 &&
           events[0] == std::pair<std::string, std::string>("library://changed", "null");
  }
};

TEST_F(OrganizeUndo, EmptyJournalAnswersZeroAndAnnounces) {
  EXPECT_EQ(run("organize_undo").body, "0");
  EXPECT_TRUE(library_changed());
}

TEST_F(OrganizeUndo, MovesBackAndSkipsWhatItCannotUndoYet) {
  auto a = add_track("/x/a", "A");
  auto b = add_track("/x/b", "B");
  auto c = add_track("/x/c", "C");
  auto d = add_track("/x/d", "D");
  fs::path root = home_.path();
  // old/deep does not exist yet, so undo has to create the folder before moving the file back.
  auto back_a = moved(a, root / "new/a.flac", root / "old/deep/a.flac");
  auto taken_b = moved(b, root / "new/b.flac", root / "old/b.flac");
  cv::test::write_file(root / "old/b.flac", "another file");
  auto gone_c = moved(c, root / "new/c.flac", root / "old/c.flac", false);
  // An empty former path means there is nothing to move back to. This entry is dropped rather than
  // kept for a retry, which is why the journal below holds only b and c.
  auto planned_d = OrganizeChange{d, "/x/d", "", std::nullopt};
  state_->organize_journal.lock()->moves = {back_a, taken_b, gone_c, planned_d};

  EXPECT_EQ(run("organize_undo").body, "1");
  EXPECT_TRUE(library_changed());
  EXPECT_EQ(cv::test::read_file(root / "old/deep/a.flac"), "audio " + std::to_string(a));
  EXPECT_FALSE(fs::exists(root / "new/a.flac"));
  EXPECT_EQ(track_path(a), (root / "old/deep/a.flac").string());
  EXPECT_EQ(cv::test::read_file(root / "old/b.flac"), "another file");
  EXPECT_EQ(track_path(b), (root / "new/b.flac").string());
  // What could not be undone stays in the journal for a later try.
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{taken_b, gone_c}));

  // Nothing changed in between: the second run moves nothing.
  EXPECT_EQ(run("organize_undo").body, "0");
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{taken_b, gone_c}));
  // Once the former place is free again, it is undone.
  fs::remove(root / "old/b.flac");
  EXPECT_EQ(run("organize_undo").body, "1");
  EXPECT_EQ(track_path(b), (root / "old/b.flac").string());
  // c remains because its file is still missing from new/c.flac.
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{gone_c}));
}

TEST_F(OrganizeUndo, AFailureKeepsTheRestInTheJournal) {
  auto a = add_track("/x/a", "A");
  auto b = add_track("/x/b", "B");
  auto c = add_track("/x/c", "C");
  fs::path root = home_.path();
  // A regular file at this path makes creating b's former folder fail, which is an error and not a
  // skip like an occupied target.
  cv::test::write_file(root / "blocker", "a file where a folder should be");
  auto first = moved(a, root / "new/a.flac", root / "old/a.flac");
  auto blocked = moved(b, root / "new/b.flac", root / "blocker/b.flac");
  auto after = moved(c, root / "new/c.flac", root / "old/c.flac");
  state_->organize_journal.lock()->moves = {first, blocked, after};

  EXPECT_EQ(run("organize_undo").error(),
            "create " + (root / "blocker").string() + ": Not a directory (os error 20)");
  // No change is announced when the command fails, although a has already been moved back by then.
  EXPECT_TRUE(events_->take().empty());
  EXPECT_EQ(track_path(a), (root / "old/a.flac").string());
  // c could have been moved, so its file still being here shows that the run stops at the first
  // failure.
  EXPECT_TRUE(fs::exists(root / "new/c.flac"));
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{blocked, after}));
}

TEST_F(OrganizeUndo, AFailedPathUpdatePutsTheFileBackAndKeepsItsEntry) {
  auto a = add_track("/x/a", "A");
  fs::path root = home_.path();
  auto entry = moved(a, root / "new/a.flac", root / "old/a.flac");
  // No track has the id a + 1, so this entry would be dropped as stale if undo reached it. Finding
  // it in the journal at the end shows the run stopped at the first entry.
  auto later = OrganizeChange{a + 1, (root / "new/z.flac").string(), (root / "old/z.flac").string(),
                              std::nullopt};
  cv::test::write_file(root / "new/z.flac", "z");
  state_->organize_journal.lock()->moves = {entry, later};
  // The trigger has to come after moved(), which updates the path column itself and would be
  // refused.
  sql("CREATE TRIGGER no_path_updates BEFORE UPDATE OF path ON tracks BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");

  EXPECT_EQ(run("organize_undo").error(), "updating track path");
  // The row still names new/a.flac, so the file goes back there and can be undone later.
  EXPECT_TRUE(fs::exists(root / "new/a.flac"));
  EXPECT_FALSE(fs::exists(root / "old/a.flac"));
  EXPECT_EQ(journal(), (std::vector<OrganizeChange>{entry, later}));
}

}  // namespace
}  // namespace corvane::inline_commands_fixture
