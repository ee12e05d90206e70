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

TEST_F(TrackMatch, TheFirstLookupGivesTheLibraryItsTitleAndArtistIndex) {
  const char* count =
      "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = "
      "'idx_tracks_title_artist'";
  EXPECT_EQ(scalar(count), 0);
  ASSERT_TRUE(match_track(db(), "x", "y"));
  EXPECT_EQ(scalar(count), 1);
  ASSERT_TRUE(match_track(db(), "x", "y"));
  EXPECT_EQ(scalar(count), 1);
}

}  // namespace
}  // namespace cv::core::db
