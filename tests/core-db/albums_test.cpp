/*
 * Checks how albums, artists, cover art and years are worked out from the rows of a small library
 * that each database test fills itself. Album rows come from get_or_create_album and tracks from
 * add(); the two meet through title and artist text, so the spelling in the test data decides what
 * belongs together. Tests create the album rows they need themselves, and the expected counts
 * follow from the few tracks added before each query.
 */
#include <gtest/gtest.h>

#include <map>

#include "cv/core/db/albums.hpp"
#include "db_fixture.hpp"

namespace cv::core::db {
namespace {

using Albums = cv::test::LibraryTest;
using cv::test::new_track;
using cv::test::titles;

// Case does not matter and the word may be part of a longer name, as "COMPILATION 2" shows. "V.A."
// counts but a bare "VA" does not, and neither does a missing artist.
TEST(VariousArtists, Words) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},      {"Various Artists", true}, {"V.A.", true},
      {"Movie Soundtrack", true}, {"COMPILATION 2", true},   {"VA", false},
      {"Nina Simone", false},
  };
  for (const auto& [artist, expected] : cases) EXPECT_EQ(is_various_artists(artist), expected);
}

TEST_F(Albums, AlbumListJoinsByTitleAndFlagsCompilations) {
  // Two rows share one title. Tracks join by title alone, so both rows get both tracks: 2 tracks,
  // 2000 ms, 2 artists, and with that the compilation flag.
  const auto hits_a = get_or_create_album(db(), "Greatest Hits", "Band A").value();
  const auto hits_b = get_or_create_album(db(), "Greatest Hits", "Band B").value();
  const auto empty = get_or_create_album(db(), "Empty", "Various Artists").value();
  const auto solo = get_or_create_album(db(), "Solo", "Nina").value();
  auto t1 = new_track("/m/1.flac", "One", "Band A", "Greatest Hits");
  t1.art_path = "/art/1.jpg";
  add(t1);
  add(new_track("/m/2.flac", "Two", "Band B", "Greatest Hits"));
  auto s1 = new_track("/m/3.flac", "Three", "Nina", "Solo");
  s1.sort_album = "aaa";  // sorts Solo first
  add(s1);

  auto albums = fetch_albums(db());
  ASSERT_TRUE(albums) << albums.error().chain();
  ASSERT_EQ(albums->size(), 4u);
  EXPECT_EQ((*albums)[0].id, solo);
  EXPECT_FALSE((*albums)[0].is_compilation);
  for (const auto& a : *albums) {
    if (a.id == hits_a || a.id == hits_b) {
      EXPECT_EQ(a.track_count, 2u);
      EXPECT_EQ(a.duration_ms, 2000u);
      EXPECT_EQ(a.distinct_artists, 2u);
      EXPECT_TRUE(a.is_compilation);
      EXPECT_EQ(a.art_path, "/art/1.jpg");
    }
    // With no tracks to count, the flag can only come from the row's artist, "Various Artists".
    if (a.id == empty) {
      EXPECT_EQ(a.track_count, 0u);
      EXPECT_EQ(a.duration_ms, 0u);
      EXPECT_TRUE(a.is_compilation);
      EXPECT_EQ(a.art_path, std::nullopt);
    }
  }
  auto tracks = fetch_album_tracks(db(), hits_b);
  ASSERT_TRUE(tracks);
  EXPECT_EQ(tracks->size(), 2u);
  // An unknown album id gives an empty list, not an error.
  EXPECT_TRUE(fetch_album_tracks(db(), 999).value().empty());
}

TEST_F(Albums, AlbumTracksOrderNullsFirst) {
  const auto id = get_or_create_album(db(), "LP", std::nullopt).value();
  // Adds one track to the album. The calls below are deliberately out of order, so that insertion
  // order cannot pass for sorting.
  auto mk = [&](const char* title, std::optional<std::uint32_t> disc,
                std::optional<std::uint32_t> no) {
    auto t = new_track(std::string("/m/") + title, title, "X", "LP");
    t.disc_no = disc;
    t.track_no = no;
    add(t);
  };
  mk("d1t2", 1, 2);
  mk("d1t1", 1, 1);
  mk("nodisc", std::nullopt, 5);
  mk("d1none", 1, std::nullopt);
  // Disc is compared before track number, and a missing value sorts first in each: "nodisc" leads
  // although its track number is 5, and "d1none" comes before tracks 1 and 2.
  EXPECT_EQ(titles(fetch_album_tracks(db(), id).value()),
            (std::vector<std::string>{"nodisc", "d1none", "d1t1", "d1t2"}));
}

// In SQL, NULL = NULL is not true. A lookup with = would miss the row without an artist and add
// another on every call, which the second call here would reveal.
TEST_F(Albums, GetOrCreateMatchesArtistWithIs) {
  const auto no_artist = get_or_create_album(db(), "LP", std::nullopt).value();
  EXPECT_EQ(get_or_create_album(db(), "LP", std::nullopt).value(), no_artist);
  EXPECT_EQ(album_id_by_title(db(), "LP").value(), no_artist);
  const auto with_artist = get_or_create_album(db(), "LP", "Band").value();
  EXPECT_NE(with_artist, no_artist);
  EXPECT_EQ(get_or_create_album(db(), "LP", "Band").value(), with_artist);
  // A row with an artist is preferred; titles compare exactly.
  EXPECT_EQ(album_id_by_title(db(), "LP").value(), with_artist);
  // Finding nothing is a success that holds nullopt, so value() is fine here.
  EXPECT_EQ(album_id_by_title(db(), "lp").value(), std::nullopt);
}

TEST_F(Albums, ArtistListsAndRename) {
  // In a new library the ids follow insertion, which makes Nina 1, the id used below. Idle has no
  // tracks, and Taken is there for the name clash.
  exec("INSERT INTO artists(name) VALUES ('Nina'), ('Idle'), ('Taken')");
  add(new_track("/m/1.flac", "One", "Nina", "A"));
  add(new_track("/m/2.flac", "Two", "Nina", "B"));
  auto guest = new_track("/m/3.flac", "Three", "Guest", "B");
  guest.album_artist = "Nina";
  add(guest);
  auto blank = new_track("/m/4.flac", "Four", "Other", "C");
  // An empty album artist counts as none: the album-artist list below holds only Nina.
  blank.album_artist = "";
  add(blank);

  auto artists = fetch_artists(db()).value();
  ASSERT_EQ(artists.size(), 3u);
  EXPECT_EQ(artists[0].name, "Idle");
  EXPECT_EQ(artists[0].track_count, 0u);
  // Nina is the artist of One and Two, on albums A and B. The guest track, where she is only the
  // album artist, is not counted here, though fetch_artist_tracks returns it.
  EXPECT_EQ(artists[1], (Artist{1, "Nina", 2, 2}));
  EXPECT_EQ(fetch_artist_tracks(db(), 1).value().size(), 3u);  // album-artist tracks too

  auto album_artists = fetch_album_artists(db()).value();
  ASSERT_EQ(album_artists.size(), 1u);
  // This entry has id 0 instead of Nina's artist id 1, and it counts just the guest track and its
  // album B.
  EXPECT_EQ(album_artists[0], (Artist{0, "Nina", 1, 1}));

  // The result is the number of tracks changed. Artist and sort artist follow the new name, while
  // the album artist of the guest track stays "Nina".
  EXPECT_EQ(rename_artist(db(), 1, "Simone").value(), 2u);
  auto renamed = track_by_path(db(), "/m/1.flac").value();
  EXPECT_EQ(renamed->artist, "Simone");
  EXPECT_EQ(renamed->sort_artist, "Simone");
  EXPECT_EQ(track_by_path(db(), "/m/3.flac").value()->album_artist, "Nina");

  auto missing = rename_artist(db(), 99, "X");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "loading artist");
  // A name that another artist already has is an error; the two artists are not merged.
  auto clash = rename_artist(db(), 1, "Taken");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().outermost(), "renaming artist");
}

TEST_F(Albums, AlbumArtAndStats) {
  EXPECT_EQ(library_stats(db()).value(), (LibraryStats{0, 0, 0, 0}));
  const auto id = get_or_create_album(db(), "LP", "Band").value();
  add(new_track("/m/1.flac", "One", "Band", "LP"));
  add(new_track("/m/2.flac", "Two", "Other", "LP"));
  add(new_track("/m/3.flac", "Three", "Band", "EP"));
  // Only the first track has both the title and the artist. The second is by someone else and the
  // third is on another album, so one row changes.
  EXPECT_EQ(set_album_art(db(), id, "/art/lp.jpg").value(), 1u);
  EXPECT_EQ(track_by_path(db(), "/m/2.flac").value()->art_path, std::nullopt);
  EXPECT_EQ(track_by_path(db(), "/m/3.flac").value()->art_path, std::nullopt);

  auto missing = set_album_art(db(), 42, "/x.jpg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "album 42 not found");

  // Three tracks of 1000 ms each, but one album: adding a track for "EP" made no album row.
  EXPECT_EQ(library_stats(db()).value(), (LibraryStats{3, 1, 0, 3000}));
}

TEST_F(Albums, AlbumArtGoesToTheAlbumsOwnTracks) {
  const auto band = get_or_create_album(db(), "LP", "Band").value();
  const auto other = get_or_create_album(db(), "LP", "Other").value();
  const auto anonymous = get_or_create_album(db(), "LP", std::nullopt).value();
  add(new_track("/m/1.flac", "One", "Band", "LP"));
  add(new_track("/m/2.flac", "Two", "Other", "LP"));
  auto guest = new_track("/m/3.flac", "Three", "Guest", "LP");
  guest.album_artist = "Band";
  add(guest);
  // Only for paths already added, since the looked-up track is dereferenced without a check.
  auto art = [&](const char* path) { return track_by_path(db(), path).value()->art_path; };

  // Its title with its artist, as artist or as album artist: the other band's LP is not it.
  EXPECT_EQ(set_album_art(db(), band, "/art/band.jpg").value(), 2u);
  EXPECT_EQ(art("/m/1.flac"), "/art/band.jpg");
  EXPECT_EQ(art("/m/3.flac"), "/art/band.jpg");
  EXPECT_EQ(art("/m/2.flac"), std::nullopt);
  EXPECT_EQ(set_album_art(db(), other, "/art/other.jpg").value(), 1u);
  EXPECT_EQ(art("/m/1.flac"), "/art/band.jpg");
  // An album without an artist takes every track with its title.
  EXPECT_EQ(set_album_art(db(), anonymous, "/art/any.jpg").value(), 3u);
}

// The scanner stores no year on album rows: the list and the album-artist page take the
// lowest year among the album's tracks, and a year on the row itself still wins.
TEST_F(Albums, AnAlbumWithoutAYearTakesTheLowestOfItsTracks) {
  const auto tracked = get_or_create_album(db(), "Later Reissue", "Band").value();
  const auto own = get_or_create_album(db(), "Dated", "Band").value();
  const auto none = get_or_create_album(db(), "Undated", "Band").value();
  // Only this row has a year of its own, and it differs from its track's 2010, so the result shows
  // which of the two wins.
  exec("UPDATE albums SET year = 1970 WHERE title = 'Dated'");
  const std::pair<const char*, std::optional<std::uint32_t>> tracks[] = {
      {"Later Reissue", 2004},
      {"Later Reissue", 1999},
      {"Later Reissue", std::nullopt},
      {"Dated", 2010},
      {"Undated", std::nullopt}};
  int n = 0;
  for (const auto& [album, year] : tracks) {
    auto t = new_track("/m/" + std::to_string(++n) + ".flac", "t", "Band", album);
    t.year = year;
    add(t);
  }
  // Both queries work out the year, so the same expectations run against each.
  for (const auto& list : {fetch_albums(db()), fetch_album_artist_albums(db(), "Band")}) {
    ASSERT_TRUE(list) << list.error().chain();
    std::map<std::int64_t, std::optional<std::uint32_t>> years;
    for (const Album& a : *list) years[a.id] = a.year;
    // From 2004, 1999 and no year, the lowest known one is taken; the missing year does not count
    // as lowest. "Undated" has only a track without a year and stays without one.
    EXPECT_EQ(years.at(tracked), 1999u);
    EXPECT_EQ(years.at(own), 1970u);
    EXPECT_EQ(years.at(none), std::nullopt);
  }
}

}  // namespace
}  // namespace cv::core::db
