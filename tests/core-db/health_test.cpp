/*
 * Builds small libraries with known faults and compares them with what library_health reports.
 * Tracks start from clean(), which fills the fields the checks look at, and a test then spoils
 * chosen ones. kinds() first verifies the order of the checks and only then sorts the titles, as
 * the order inside one check is not fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cv/base/json_writer.hpp"
#include "cv/core/db/health.hpp"
#include "db_fixture.hpp"
#include "wire/library_json.hpp"

namespace cv::core::db {
namespace {

using namespace corvane::wire;

using Health = cv::test::LibraryTest;
using cv::test::new_track;

// A kind's position here is its rank, so a change in the order of the checks has to be made here
// too.
constexpr std::string_view kOrder[] = {
    "missing_artist", "missing_album", "missing_year",
    "missing_genre",  "zero_duration", "generic_title",
    "missing_art",    "unavailable",   "inconsistent_album_artist"};

// A kind that is not listed gets 9, the length of the array, and so ranks after the known ones.
size_t rank(const std::string& kind) {
  return static_cast<size_t>(std::find(std::begin(kOrder), std::end(kOrder), kind) -
                             std::begin(kOrder));
}

// (kind, title) pairs; the checks must come grouped in their fixed order, while rows
// within one check come in whatever order SQLite yields them.
std::vector<std::pair<std::string, std::string>> kinds(const std::vector<LibraryIssue>& issues) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& i : issues) out.emplace_back(i.kind, i.title);
  // This has to run before the sort below, which would hide a wrong order. It compares ranks
  // alone, so titles within a kind may come in any order.
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return rank(a.first) < rank(b.first);
  }));
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::pair(rank(a.first), a.second) < std::pair(rank(b.first), b.second);
  });
  return out;
}

// A track that passes every check.
NewTrack clean(std::string path, std::string title, std::string album, std::string album_artist) {
  auto t = new_track(std::move(path), std::move(title), "Artist", std::move(album));
  t.album_artist = std::move(album_artist);
  t.year = 2000;
  t.genre = "Jazz";
  t.art_path = "/art.jpg";
  return t;
}

TEST_F(Health, ChecksRunInOrderOncePerFailure) {
  EXPECT_TRUE(library_health(db()).value().empty());

  auto blank = clean("/m/1", "Blank", "", "X");
  blank.artist = "";
  add(blank);
  // An artist of one space is not reported as missing: this track is expected under generic_title
  // only.
  auto spaced = clean("/m/2", "track 7", "LP", "X");
  spaced.artist = " ";
  add(spaced);
  // Near misses for the generic title check: one merely begins with "Track", the next merely ends
  // in "Untitled", and neither is expected in the result.
  add(clean("/m/3", "Tracker", "LP", "X"));
  add(clean("/m/4", "My Untitled", "LP", "X"));
  // One track may fail several checks and is then listed once under each: this one gives
  // missing_year, zero_duration and missing_art.
  auto zero = clean("/m/5", "Zero", "LP", "X");
  zero.duration_ms = 0;
  zero.art_path.reset();
  zero.year.reset();
  add(zero);
  // Same title, two album artists: every track of the title; NULL/NULL counts as ''.
  add(clean("/m/6", "Hit A", "Hits", "Band A"));
  auto b = clean("/m/7", "Hit B", "Hits", "");
  b.album_artist.reset();
  b.artist.reset();
  add(b);
  exec("UPDATE tracks SET unavailable = 1 WHERE path = '/m/3'");

  auto issues = library_health(db());
  ASSERT_TRUE(issues) << issues.error().chain();
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(kinds(*issues), (std::vector<P>{
                                {"missing_artist", "Blank"},
                                {"missing_artist", "Hit B"},
                                {"missing_album", "Blank"},
                                {"missing_year", "Zero"},
                                {"zero_duration", "Zero"},
                                {"generic_title", "track 7"},
                                {"missing_art", "Zero"},
                                {"unavailable", "Tracker"},
                                {"inconsistent_album_artist", "Hit A"},
                                {"inconsistent_album_artist", "Hit B"},
                            }));
  // Hit B was the seventh track added, hence track_id 7, and its artist was reset, hence null
  // instead of an empty string.
  json::Writer w;
  auto last = std::find_if(issues->begin(), issues->end(), [](const LibraryIssue& i) {
    return i.kind == "inconsistent_album_artist" && i.title == "Hit B";
  });
  ASSERT_NE(last, issues->end());
  write_library_issue_json(w, *last);
  EXPECT_EQ(w.str(),
            "{\"kind\":\"inconsistent_album_artist\",\"label\":\"Inconsistent album artist\","
            "\"track_id\":7,\"title\":\"Hit B\",\"artist\":null,"
            "\"detail\":\"album mixes multiple album artists\"}");
}

TEST_F(Health, EachCheckStopsAtFiveHundred) {
  // Only the year is left out of what the checks want, so all 600 rows fail the same single check
  // and the 500 issues must all come from it.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO tracks(path, title, artist, album, genre, duration_ms, format, art_path) "
      "SELECT '/m/' || i, 'T' || i, 'A', 'L', 'G', 1, 'MP3', '/a' FROM n");
  auto issues = library_health(db());
  ASSERT_TRUE(issues);
  EXPECT_EQ(issues->size(), 500u);
  EXPECT_EQ(issues->front().kind, "missing_year");
}

TEST_F(Health, FailureIsTheDatabaseErrorAlone) {
  // A title stored as a blob cannot be read as text.
  exec("INSERT INTO tracks(path, title, duration_ms, format) VALUES ('/x', x'00ff', 1, 'MP3')");
  auto issues = library_health(db());
  ASSERT_FALSE(issues);
  // One text means that the error carries no added step description around it.
  EXPECT_EQ(issues.error().texts().size(), 1u);
}

}  // namespace
}  // namespace cv::core::db
