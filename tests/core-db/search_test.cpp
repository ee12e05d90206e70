/*
 * Checks how search text becomes a list of tracks, one stage at a time. The text is first split
 * into tokens, then usable field terms become numbered SQL conditions while the remaining words go
 * to one full-text match. The last test runs whole queries on a small library and compares the
 * titles in order.
 */
#include <gtest/gtest.h>

#include "cv/core/db/search.hpp"
#include "db_fixture.hpp"

namespace cv::core::db {
namespace {

using Search = cv::test::LibraryTest;
using cv::test::new_track;
using cv::test::titles;
using Strings = std::vector<std::string>;

constexpr std::int64_t kNow = 1'700'000'000;

// Quotes group text but drop out of the token, even in mid-word. An unclosed quote runs to the
// end, and an empty pair gives no token. Unicode spaces such as U+00A0 and U+3000 separate words
// too.
TEST(SearchTokenizer, SplitsOutsideQuotes) {
  const std::pair<const char*, Strings> cases[] = {
      {"miles  davis", {"miles", "davis"}},
      {"title:\"kind of blue\" x", {"title:kind of blue", "x"}},
      {"\"\"", {}},
      {"   ", {}},
      {"a\tb\nc\u00a0d\u3000e\u2003f", {"a", "b", "c", "d", "e", "f"}},
      {"open \"quote never closes", {"open", "quote never closes"}},
      {"ab\"cd\"ef", {"abcdef"}},
      {"caf\u00e9 na\u00efve", {"caf\u00e9", "na\u00efve"}},
  };
  for (const auto& [query, tokens] : cases) EXPECT_EQ(tokenize_search(query), tokens) << query;
}

TEST(SearchQuery, TermsBecomeNumberedConditions) {
  struct Case {
    const char* query;
    std::string tail;  // after "SELECT t.* FROM tracks t"
    Strings values;
  };
  const std::string order = " ORDER BY t.title COLLATE NOCASE, t.artist LIMIT ?";
  const std::string fts = " JOIN tracks_fts f ON f.rowid = t.id AND tracks_fts MATCH ?";
  const std::string like = " LIKE '%' || ?1 || '%' ESCAPE '\\'";
  // Numbers go to field conditions first, then the full-text match, then the limit: "blue
  // year:1959" binds 1959 as ?1, "blue"* as ?2 and 100 as ?3, although the join stands before the
  // WHERE. A field term that cannot be read is not dropped, as a smart rule would be, but searched
  // as a word. Only the last word gets the * that makes it a prefix.
  const Case cases[] = {
      {"year:1990..1999 rating:>=4",
       " WHERE t.year >= ?1 AND t.year <= ?2 AND t.rating >= ?3" + order + "4",
       {"1990", "1999", "4", "100"}},
      {"year:..1980", " WHERE t.year <= ?1" + order + "2", {"1980", "100"}},
      {"year:2000..", " WHERE t.year >= ?1" + order + "2", {"2000", "100"}},
      {"year:+07", " WHERE t.year = ?1" + order + "2", {"7", "100"}},
      {"play_count:=0", " WHERE t.play_count = ?1" + order + "2", {"0", "100"}},
      {"rating:\"< 3\"", " WHERE t.rating < ?1" + order + "2", {"3", "100"}},
      {"date_added:7d",
       " WHERE t.date_added IS NOT NULL AND t.date_added >= ?1" + order + "2",
       {std::to_string(kNow - 7 * 86400), "100"}},
      {"loved:YES format:flac",
       " WHERE t.loved = 1 AND t.format = ?1" + order + "2",
       {"FLAC", "100"}},
      {"Title:Blue", " WHERE t.title" + like + order + "2", {"Blue", "100"}},
      {"title:100%", " WHERE t.title" + like + order + "2", {"100\\%", "100"}},
      {"path:/music/a:b", " WHERE t.path" + like + order + "2", {"/music/a:b", "100"}},
      {"miles dav", fts + "1" + order + "2", {"\"miles\" \"dav\"*", "100"}},
      {"year:.. year:abc play_count:> date_added:7D loved:maybe composer:bach title:",
       fts + "1" + order + "2",
       {"\"year:..\" \"year:abc\" \"play_count:>\" \"date_added:7D\" \"loved:maybe\" "
        "\"composer:bach\" \"title:\"*",
        "100"}},
      {"blue year:1959", fts + "2 WHERE t.year = ?1" + order + "3", {"1959", "\"blue\"*", "100"}},
      {"", order + "1", {"100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto q = build_search_query(c.query, 100, kNow);
    EXPECT_EQ(q.sql, "SELECT t.* FROM tracks t" + c.tail);
    EXPECT_EQ(q.values, c.values);
  }
}

TEST_F(Search, FindsTracksByWordsPrefixesAndTerms) {
  auto t = [&](const char* title, const char* artist, std::uint32_t year) {
    auto nt = new_track(std::string("/m/") + title, title, artist, "Album");
    nt.year = year;
    add(nt);
  };
  t("So What", "Miles Davis", 1959);
  t("Blue in Green", "Miles Davis", 1959);
  // These two titles show that % is taken literally: unescaped, title:100% would find both.
  t("100% Pure", "Band", 2001);
  t("1000 Ways", "Band", 2002);
  t("Élan", "Café Trio", 1990);

  // A lone quote leaves no token, so it lists the whole library as an empty query does. "Élan"
  // comes last because NOCASE folds ASCII letters only and É sorts after them.
  const std::pair<const char*, Strings> cases[] = {
      {"miles dav", {"Blue in Green", "So What"}},
      {"MILES green", {"Blue in Green"}},
      {"title:100%", {"100% Pure"}},
      {"year:2000..2001", {"100% Pure"}},
      {"band year:>2001", {"1000 Ways"}},
      {"cafe", {"Élan"}},  // the default tokenizer folds diacritics
      {"composer:bach", {}},
      {"\"", {"100% Pure", "1000 Ways", "Blue in Green", "So What", "Élan"}},
  };
  for (const auto& [query, expected] : cases) {
    auto r = search_advanced_query(db(), query, 100);
    ASSERT_TRUE(r) << query << ": " << r.error().chain();
    EXPECT_EQ(titles(*r), expected) << query;
  }
  // The limit holds without any condition too: five tracks, two returned.
  EXPECT_EQ(search_advanced_query(db(), "", 2).value().size(), 2u);
}

}  // namespace
}  // namespace cv::core::db
