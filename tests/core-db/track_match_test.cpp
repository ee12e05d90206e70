// Finding a track by title and artist, as a party names its entries.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "cv/core/db/track_match.hpp"
#include "db_fixture.hpp"

namespace cv::core::db {
namespace {

using TrackMatch = cv::test::LibraryTest;
using cv::test::new_track;

TEST_F(TrackMatch, ExactTitleAndArtistWithAnAbsentArtistAsEmptyAndTheLowestIdFirst) {
  const auto a = add(new_track("/m/a.flac", "Song", "Band"));
  add(new_track("/m/a2.flac", "Song", "Band"));
  const auto empty = add(new_track("/m/e.flac", "Bare", ""));
  const auto none = add(new_track("/m/n.flac", "Bare"));
  const auto loose = add(new_track("/m/l.flac", "Loose"));
  struct Case {
    const char* title;
    const char* artist;
    std::optional<std::int64_t> found;
  };
  const std::vector<Case> cases = {
      {"Song", "Band", a},
      {"song", "Band", {}},
      {"Song", "band", {}},
      {"Song", "", {}},
      {"Song ", "Band", {}},
      {"Loose", "", loose},
      {"Bare", "", std::min(empty, none)},
      {"Nothing", "", {}},
      {"Loose", "Band", {}},
  };
  std::vector<TitleArtist> wanted;
  for (const Case& c : cases) {
    auto one = match_track(db(), c.title, c.artist);
    ASSERT_TRUE(one) << one.error().chain();
    EXPECT_EQ(*one, c.found) << c.title << "/" << c.artist;
    wanted.push_back({c.title, c.artist});
  }
  auto all = match_tracks(db(), wanted);
  ASSERT_TRUE(all) << all.error().chain();
  ASSERT_EQ(all->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ((*all)[i], cases[i].found) << i;
}

// The lookup seeks the (title, artist) index the library is opened with; a library that
// still has the copy the lookup once made loses it at its next open.
TEST_F(TrackMatch, OneTitleAndArtistIndexServesTheLookup) {
  const char* copies =
      "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = "
      "'idx_tracks_title_artist'";
  const char* ours =
      "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = "
      "'idx_perf_title_artist'";
  ASSERT_TRUE(match_track(db(), "x", "y"));
  EXPECT_EQ(scalar(copies), 0);
  EXPECT_EQ(scalar(ours), 1);
  exec("CREATE INDEX idx_tracks_title_artist ON tracks(title, artist)");
  auto reopened = open_database(dir.path() / "library.db");
  ASSERT_TRUE(reopened) << reopened.error().chain();
  EXPECT_EQ(scalar(copies), 0);
  EXPECT_EQ(scalar(ours), 1);
}

}  // namespace
}  // namespace cv::core::db
