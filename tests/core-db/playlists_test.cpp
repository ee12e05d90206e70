/*
 * Checks playlist reading from rule text to track list. The first tests need no database: they
 * build SQL and bound values from RulesV2 structs and parse JSON into those structs, comparing the
 * results with exact expectations. The fixture tests then store rules in a playlists row, load it
 * and compare titles, which shows that escaping, relative dates and limits also hold when SQLite
 * runs the query. The last test turns to plain playlists, whose tracks are appended by hand and
 * kept in that order.
 */
#include <gtest/gtest.h>

#include "cv/core/db/playlists.hpp"
#include "db_fixture.hpp"

namespace cv::core::db {
namespace {

using Playlists = cv::test::LibraryTest;
using cv::test::new_track;
using cv::test::titles;

// A fixed clock makes relative dates exact: "30d" becomes 1700000000 - 2592000 = 1697408000.
constexpr std::int64_t kNow = 1'700'000'000;

// Kept rules become conditions in rule order, and each one that binds a value takes the next ?n. A
// loved rule is written out as 0 or 1 and takes no number, so the title after it still gets ?1.
TEST(SmartRules, ConditionsAndValues) {
  struct Case {
    std::vector<Rule> rules;
    std::string where;  // between "WHERE " and " ORDER BY"
    // Bound values in placeholder order, all as text. The limit is not among them.
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {{{"loved", "x", "yes"}, {"title", "contains", "live"}, {"artist", "contains", "nina"}},
       "loved = 1 AND title LIKE '%' || ?1 || '%' ESCAPE '\\' AND artist LIKE '%' || ?2 || '%' "
       "ESCAPE '\\'",
       {"live", "nina"}},
      {{{"title", "contains", "50%_off\\"}},
       "title LIKE '%' || ?1 || '%' ESCAPE '\\'",
       {"50\\%\\_off\\\\"}},
      {{{"album", "equals", "  Blue  "}}, "album = ?1", {"Blue"}},
      {{{"format", "whatever", " mp3 "}}, "format = ?1", {"MP3"}},
      {{{"format", "equals", "straße"}}, "format = ?1", {"STRASSE"}},
      {{{"year", "gt", "2000"}, {"rating", "lt", "3"}, {"play_count", "equals", "+5"}},
       "year > ?1 AND rating < ?2 AND play_count = ?3",
       {"2000", "3", "+5"}},
      {{{"date_added", "lt", "30d"}},
       "date_added IS NOT NULL AND date_added >= ?1",
       {std::to_string(kNow - 30 * 86400)}},
      {{{"last_played", "gt", "-5d"}},
       "last_played IS NOT NULL AND last_played >= ?1",
       {std::to_string(kNow + 5 * 86400)}},
      {{{"date_added", "gt", "1600000000"}}, "date_added > ?1", {"1600000000"}},
      {{{"loved", "equals", "No"}}, "loved = 0", {}},
      // Dropped: unknown or capitalised field, blank value, unusable op or number.
      {{{"Title", "equals", "x"},
        {"composer", "equals", "x"},
        {"title", "equals", " \t"},
        {"title", "gt", "x"},
        {"year", "gt", "1999.5"},
        {"year", "gt", "abc"},
        {"year", "contains", "19"},
        {"date_added", "gt", "2024-01-01"},
        {"loved", "x", "maybe"},
        {"genre", "equals", "Jazz"}},
       "genre = ?1",
       {"Jazz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    auto q = build_smart_query(RulesV2{std::nullopt, c.rules}, kNow);
    ASSERT_TRUE(q);
    // The limit is numbered after the values, so it is ?3 after two values and ?1 when loved
    // stands alone.
    EXPECT_EQ(q->sql, "SELECT * FROM tracks WHERE " + c.where +
                          " ORDER BY title COLLATE NOCASE, artist LIMIT ?" +
                          std::to_string(c.values.size() + 1));
    EXPECT_EQ(q->values, c.values);
  }
  // With no usable rule there is no query at all. One without a WHERE would select the whole
  // library.
  EXPECT_FALSE(build_smart_query(RulesV2{}, kNow));
  EXPECT_FALSE(build_smart_query(RulesV2{std::nullopt, {{"composer", "equals", "x"}}}, kNow));
}

// Only the exact lower-case "any" joins with OR. "ANY" falls back to AND, just as a missing match
// does.
TEST(SmartRules, MatchModeJoins) {
  const std::vector<Rule> two = {{"genre", "equals", "a"}, {"year", "equals", "1"}};
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"any", "genre = ?1 OR year = ?2"},
      {"ANY", "genre = ?1 AND year = ?2"},
      {"all", "genre = ?1 AND year = ?2"},
      {std::nullopt, "genre = ?1 AND year = ?2"},
  };
  for (const auto& [match, where] : cases) {
    auto q = build_smart_query(RulesV2{match, two}, kNow);
    ASSERT_TRUE(q);
    // Including WHERE and ORDER BY in the searched text pins the whole clause, so an extra
    // condition at either end would fail.
    EXPECT_NE(q->sql.find("WHERE " + where + " ORDER BY"), std::string::npos) << q->sql;
  }
}

// A bare array and an object with rules are both accepted. Unknown keys are ignored on the outer
// object ("extra") but refused inside a rule ("id").
TEST(SmartRules, Parsing) {
  const Rule jazz{"genre", "contains", "jazz"};
  auto bare = parse_smart_rules(R"([{"field":"genre","op":"contains","value":"jazz"}])");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (RulesV2{std::nullopt, {jazz}}));
  auto object = parse_smart_rules(
      R"({"match":"any","rules":[{"field":"genre","op":"contains","value":"jazz"}],"extra":1})");
  ASSERT_TRUE(object);
  EXPECT_EQ(*object, (RulesV2{"any", {jazz}}));
  // A null match counts as absent and an empty rule list is valid, so the result equals a default
  // RulesV2.
  EXPECT_EQ(parse_smart_rules(R"({"match":null,"rules":[]})").value(), RulesV2{});

  // Rule values have to be JSON strings, so the number 2000 is refused where "2000" would pass. An
  // object without rules is refused too, although an empty list is fine.
  for (const char* bad :
       {"", "   ", "7", "\"all\"", "{", R"({"match":"all"})",
        R"([{"field":"genre","op":"contains","value":"jazz","id":1}])",
        R"([{"field":"genre","op":"contains"}])", R"([{"field":"year","op":"gt","value":2000}])",
        R"({"match":1,"rules":[]})"}) {
    auto r = parse_smart_rules(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().outermost(), "parsing smart playlist rules");
  }
}

class SmartPlaylists : public cv::test::LibraryTest {
 protected:
  // Plain SQL stores the text unparsed, so malformed rules can reach the read as well; nullptr
  // stores NULL. The text is pasted between single quotes and must not contain one. The id has to
  // be read before another insert on this connection replaces it.
  std::int64_t smart(const char* rules_json) {
    exec(std::string("INSERT INTO playlists(name, is_smart, rules_json) VALUES ('s', 1, ") +
         (rules_json ? "'" + std::string(rules_json) + "'" : "NULL") + ")");
    return db().last_insert_rowid();
  }
  // A failed load is reported with its error chain and then gives an empty list, so a test that
  // expects no tracks still fails on an error.
  std::vector<std::string> load(std::int64_t id, std::uint32_t limit = 2000) {
    auto r = load_playlist_tracks(db(), id, limit);
    EXPECT_TRUE(r) << r.error().chain();
    return r ? titles(*r) : std::vector<std::string>{};
  }
};

TEST_F(SmartPlaylists, RulesSelectTracks) {
  auto t = [&](const char* title, const char* artist, std::optional<std::uint32_t> year,
               bool loved) {
    auto nt = new_track(std::string("/m/") + title, title, artist);
    nt.year = year;
    const auto id = add(nt);
    if (loved) exec("UPDATE tracks SET loved = 1 WHERE id = " + std::to_string(id));
  };
  // The first two titles tell escaping apart: as a raw pattern, 50%_off would also match "500
  // off", with % taking the 0 and _ the space.
  t("50%_off live", "Nina", 1994, true);
  t("500 off", "Band", 2004, true);
  t("b-side", "nina", 2010, false);
  t("a\\b", "X", std::nullopt, false);

  EXPECT_EQ(load(smart(R"([{"field":"title","op":"contains","value":"50%_off"}])")),
            std::vector<std::string>{"50%_off live"});
  EXPECT_EQ(load(smart(R"([{"field":"title","op":"contains","value":"a\\b"}])")),
            std::vector<std::string>{"a\\b"});
  // The 1994 track is loved but too old, and "b-side" is recent enough but not loved, so each rule
  // removes a track the other lets through.
  EXPECT_EQ(
      load(smart(
          R"([{"field":"loved","op":"x","value":"yes"},{"field":"year","op":"gt","value":"2000"}])")),
      std::vector<std::string>{"500 off"});
  EXPECT_EQ(load(smart(R"([{"field":"year","op":"equals","value":"+1994"}])")),
            std::vector<std::string>{"50%_off live"});
  // "500 off" comes in by its artist, since LIKE ignores ASCII case, and "b-side" by its title.
  EXPECT_EQ(
      load(smart(
          R"({"match":"any","rules":[{"field":"title","op":"contains","value":"b-"},{"field":"artist","op":"contains","value":"BAND"}]})")),
      (std::vector<std::string>{"500 off", "b-side"}));
  // The tracks were added moments ago, so all four lie within 30 days, while "-5d" asks for dates
  // at least five days ahead and finds none.
  EXPECT_EQ(load(smart(R"([{"field":"date_added","op":"lt","value":"30d"}])")).size(), 4u);
  EXPECT_TRUE(load(smart(R"([{"field":"date_added","op":"gt","value":"-5d"}])")).empty());
  // NULL rules give an empty list without an error, unlike the blank text further down, which
  // fails to parse.
  EXPECT_TRUE(load(smart(nullptr)).empty());
  // Three artists contain an "a". The limit applies after sorting by title, and "50%" sorts before
  // "500" because % precedes 0.
  EXPECT_EQ(load(smart(R"([{"field":"artist","op":"contains","value":"a"}])"), 1),
            std::vector<std::string>{"50%_off live"});

  auto bad = load_playlist_tracks(db(), smart(" "), 2000);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().outermost(), "parsing smart playlist rules");
}

// The sidebar's count of a smart playlist is what opening it shows, limit included.
TEST_F(SmartPlaylists, CountsAgreeWithWhatTheReadShows) {
  for (const char* title : {"live one", "live two", "studio", "Live three"})
    add(new_track(std::string("/m/") + title, title, "A"));
  struct Case {
    const char* rules;
    std::uint32_t limit;
    std::uint32_t count;
  };
  const Case cases[] = {
      {R"([{"field":"title","op":"contains","value":"live"}])", 2000, 3},
      {R"([{"field":"title","op":"contains","value":"live"}])", 2, 2},
      {R"({"match":"any","rules":[{"field":"title","op":"equals","value":"studio"},)"
       R"({"field":"title","op":"contains","value":"two"}]})",
       2000, 2},
      {R"([{"field":"title","op":"contains","value":"nothing"}])", 2000, 0},
      // No rule gives a condition: nothing is shown, nothing counted.
      {"[]", 2000, 0},
      {R"([{"field":"composer","op":"equals","value":"x"}])", 2000, 0},
  };
  // Count and read are held to the same number: three titles match "live" in either case, so a
  // limit of 2 must bring both down to 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    auto counted = count_smart_playlist_tracks(db(), c.rules, c.limit);
    ASSERT_TRUE(counted) << counted.error().chain();
    EXPECT_EQ(*counted, c.count);
    EXPECT_EQ(load(smart(c.rules), c.limit).size(), c.count);
  }
  auto bad = count_smart_playlist_tracks(db(), "not json", 2000);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().outermost(), "parsing smart playlist rules");
}

TEST_F(Playlists, PlainPlaylistKeepsOrderAndSkipsDuplicates) {
  const auto pl = insert_playlist(db(), "").value();
  const auto a = add(new_track("/m/a", "A"));
  const auto b = add(new_track("/m/b", "B"));
  ASSERT_TRUE(insert_playlist_track(db(), pl, b));
  ASSERT_TRUE(insert_playlist_track(db(), pl, a));
  // Appending a track again succeeds but neither adds a row nor moves the first one, so the order
  // stays B, A.
  ASSERT_TRUE(insert_playlist_track(db(), pl, b));
  EXPECT_EQ(scalar("SELECT MIN(position) FROM playlist_tracks"), 0);
  auto tracks = load_playlist_tracks(db(), pl, 1);  // the limit is for smart playlists only
  ASSERT_TRUE(tracks);
  EXPECT_EQ(titles(*tracks), (std::vector<std::string>{"B", "A"}));

  // A track id that does not exist makes the append fail.
  auto orphan = insert_playlist_track(db(), pl, 999);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().outermost(), "appending playlist track");
  // An unknown playlist is an error naming its id, not an empty list.
  auto missing = load_playlist_tracks(db(), 77, 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "playlist 77 not found");

  // Deleting the playlist must take its track rows with it, without a separate delete.
  exec("DELETE FROM playlists WHERE id = " + std::to_string(pl));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlist_tracks"), 0);
}

}  // namespace
}  // namespace cv::core::db
