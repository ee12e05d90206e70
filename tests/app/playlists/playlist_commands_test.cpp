// The playlist commands through the headless harness: plain and smart playlists, their
// entries and their order.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cv/core/db/sqlite.hpp"
#include "library_harness.hpp"

namespace corvane::library_harness {
namespace {

TEST(Playlists, ListCreateRenameDeleteAndRead) {
  Library lib;
  // In a new library ids count up from 1, for tracks and playlists alike. The playlists created
  // below are therefore cherry 1, apple 2, Banana 3 and smart 4, and the commands name them by
  // these numbers.
  const auto t1 = lib.add(track("/m/1.mp3", "b-track"));
  const auto t2 = lib.add(track("/m/2.mp3", "a-track"));
  const std::string s1 = std::to_string(t1), s2 = std::to_string(t2);
  // The commands run in order on one library, and r[n] is the reply to entry n counted from 0,
  // which is what the numbers beside the entries mark.
  auto r = lib.run({
      {"list_playlists", "{}"},
      {"create_playlist", R"({"name":"cherry"})"},                               // 1
      {"create_playlist", R"({"name":"apple"})"},                                // 2
      {"create_smart_playlist", R"({"name":"Banana","rulesJson":"not json"})"},  // 3
      {"create_smart_playlist",
       R"({"name":"smart","rulesJson":"{\"match\":\"all\",\"rules\":[{\"field\":\"title\",\"op\":\"contains\",\"value\":\"track\"}]}"})"},
      {"append_to_playlist", R"({"playlistId":1,"trackId":)" + s1 + "}"},
      {"append_to_playlist", R"({"playlistId":1,"trackId":)" + s1 + "}"},
      {"append_to_playlist", R"({"playlistId":1,"trackId":)" + s2 + "}"},
      {"append_to_playlist", R"({"playlistId":1,"trackId":999})"},
      {"append_to_playlist", R"({"playlistId":99,"trackId":)" + s1 + "}"},
      {"list_playlists", "{}"},  // 10
      {"playlist_tracks", R"({"playlistId":1})"},
      {"smart_playlist_tracks", R"({"playlistId":4})"},
      {"playlist_tracks", R"({"playlistId":3})"},
      {"playlist_tracks", R"({"playlistId":99})"},
      {"update_smart_playlist", R"({"id":1,"name":"changed","rulesJson":"[]"})"},  // 15
      {"rename_playlist", R"({"id":2,"name":""})"},
      {"rename_playlist", R"({"id":99,"name":"x"})"},
      {"remove_from_playlist", R"({"playlistId":1,"trackId":)" + s1 + "}"},
      {"delete_playlist", R"({"id":4})"},
      {"list_playlists", "{}"},  // 20
      {"all_tracks", "{}"},
  });
  EXPECT_EQ(ok(r[0]), Json::array());
  EXPECT_EQ(ok(r[1]), 1);
  EXPECT_EQ(ok(r[2]), 2);
  // Rules are stored without being parsed: "not json" is accepted here and fails only when
  // playlist 3 is opened, in r[13].
  EXPECT_EQ(ok(r[3]), 3);
  EXPECT_EQ(ok(r[4]), 4);
  // The first track is appended twice. Both calls answer null, yet the playlist later counts 2
  // tracks and not 3, so the repeat adds no entry.
  for (int i : {5, 6, 7}) EXPECT_EQ(ok(r[i]), Json()) << i;
  // An unknown track and an unknown playlist give the same message.
  EXPECT_EQ(err(r[8]), "appending playlist track");
  EXPECT_EQ(err(r[9]), "appending playlist track");
  const Json list = ok(r[10]);
  ASSERT_EQ(list.size(), 4u);
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p["name"]);
  // The order ignores case: by byte value "Banana" would come before "apple", since B is 66 and a
  // is 97.
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "Banana", "cherry", "smart"}));
  // The creation time differs from run to run, so it is taken out of a copy. The rest is compared
  // as text, which fixes the key order as well.
  Json cherry = list[2];
  cherry.erase("created_at");
  EXPECT_EQ(cherry.dump(),
            R"({"id":1,"name":"cherry","is_smart":false,"rules_json":null,"track_count":2})");
  EXPECT_EQ(list[1]["is_smart"], true);
  EXPECT_EQ(list[1]["rules_json"], "not json");
  // Rules that cannot be parsed count as 0 tracks and do not make the whole list fail.
  EXPECT_EQ(list[1]["track_count"], 0);
  // The plain playlist keeps the order of appending; the smart one gives a-track first although it
  // was added to the library second.
  EXPECT_EQ(titles(ok(r[11])), (std::vector<std::string>{"b-track", "a-track"}));
  EXPECT_EQ(titles(ok(r[12])), (std::vector<std::string>{"a-track", "b-track"}));
  // playlist_tracks works out the rules too when the id belongs to a smart playlist, so it meets
  // the unreadable ones.
  EXPECT_EQ(err(r[13]), "parsing smart playlist rules");
  EXPECT_EQ(err(r[14]), "playlist 99 not found");
  // Changes that hit nothing answer null like those that work: r[15] updates a plain playlist as
  // if it were smart, and r[17] renames an id that does not exist. Only the list in r[20] shows
  // what really changed.
  for (int i : {15, 16, 17, 18, 19}) EXPECT_EQ(ok(r[i]), Json()) << i;
  names.clear();
  for (const auto& p : ok(r[20])) names.push_back(p["name"]);
  // An empty name is accepted and sorts first.
  EXPECT_EQ(names, (std::vector<std::string>{"", "Banana", "cherry"}));  // plain one unchanged
  EXPECT_EQ(ok(r[20])[2]["track_count"], 1);
  EXPECT_EQ(ok(r[21]).size(), 2u);  // deleting a playlist leaves the tracks
}

// A smart playlist keeps no entries: the list counts what its rules give, at once and again
// after the library changed, as many as opening it shows.
TEST(Playlists, SmartPlaylistsAreListedWithTheCountOfTheirRules) {
  Library lib;
  lib.add(track("/m/1.mp3", "live one"));
  lib.add(track("/m/2.mp3", "studio"));
  // The rules are a bare array here, while the first test wraps them in an object with "match";
  // both forms are understood.
  const std::string live =
      R"({"name":"Live","rulesJson":"[{\"field\":\"title\",\"op\":\"contains\",\"value\":\"live\"}]"})";
  auto r = lib.run({{"create_smart_playlist", live},
                    {"create_smart_playlist", R"({"name":"Empty","rulesJson":"[]"})"},
                    {"create_playlist", R"({"name":"Plain"})"},
                    {"list_playlists", "{}"}});
  const auto counts = [](const Json& list) {
    std::map<std::string, int> out;
    for (const auto& p : list) out[p["name"]] = p["track_count"];
    return out;
  };
  // A smart playlist with no rules holds no tracks, not the whole library.
  EXPECT_EQ(counts(ok(r[3])),
            (std::map<std::string, int>{{"Empty", 0}, {"Live", 1}, {"Plain", 0}}));

  lib.add(track("/m/3.mp3", "live two"));
  // A second run on the same library sees the playlists of the first. Live has id 1 and goes from
  // 1 track to 2 without being touched itself.
  r = lib.run({{"list_playlists", "{}"}, {"smart_playlist_tracks", R"({"playlistId":1})"}});
  EXPECT_EQ(counts(ok(r[0])),
            (std::map<std::string, int>{{"Empty", 0}, {"Live", 2}, {"Plain", 0}}));
  EXPECT_EQ(ok(r[1]).size(), 2u);
}

// Its rules choose a smart playlist's tracks: adding one by hand is refused, not answered as
// done while nothing shows.
TEST(Playlists, AddingToASmartPlaylistIsRefused) {
  Library lib;
  lib.add(track("/m/1.mp3", "live one"));
  lib.add(track("/m/2.mp3", "studio"));
  const std::string refused = "cannot add tracks to a smart playlist: its rules choose its tracks";
  auto r = lib.run({
      {"create_smart_playlist",
       R"({"name":"Live","rulesJson":"[{\"field\":\"title\",\"op\":\"contains\",\"value\":\"live\"}]"})"},
      {"create_playlist", R"({"name":"Plain"})"},
      {"append_to_playlist", R"({"playlistId":1,"trackId":2})"},
      {"bulk_add_to_playlist", R"({"playlistId":1,"trackIds":[1,2]})"},
      {"bulk_add_to_playlist", R"({"playlistId":1,"trackIds":[]})"},
      {"append_to_playlist", R"({"playlistId":2,"trackId":2})"},
      {"bulk_add_to_playlist", R"({"playlistId":2,"trackIds":[1,2]})"},
      {"playlist_tracks", R"({"playlistId":1})"},
      {"playlist_tracks", R"({"playlistId":2})"},
  });
  // The empty id list in r[4] is refused as well, so the refusal depends on the playlist and not
  // on what would be added.
  for (int i : {2, 3, 4}) EXPECT_EQ(err(r[i]), refused) << i;
  EXPECT_EQ(ok(r[5]), Json());
  // The answer is 2 although track 2 was already there from the step before. The playlist then
  // holds two entries, with "studio" still in its first place.
  EXPECT_EQ(ok(r[6]), 2);
  EXPECT_EQ(titles(ok(r[7])), (std::vector<std::string>{"live one"}));
  EXPECT_EQ(titles(ok(r[8])), (std::vector<std::string>{"studio", "live one"}));
  // Counts the stored rows directly, because opening a smart playlist shows what its rules give
  // and would hide a stray entry.
  auto entries = db::query_list<std::int64_t>(
      lib.conn(), "SELECT COUNT(*) FROM playlist_tracks WHERE playlist_id = 1", {}, {},
      [](const db::Statement& s) { return db::col::i64(s, 0); });
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->front(), 0);
}

TEST(Playlists, MoveRenumbersAndClampsIndexes) {
  struct Case {
    std::uint32_t from, to;
  };
  // An index past the end becomes the last one. With a, b, c, moving 9 to 0 takes c (index 2) to
  // the front, giving c, a, b; moving 0 to 9 takes a out and puts it at index 2, giving b, c, a.
  const Case cases[] = {{0, 2}, {2, 0}, {9, 0}, {0, 9}};
  const std::vector<std::vector<std::string>> expected = {
      {"b", "c", "a"}, {"c", "a", "b"}, {"c", "a", "b"}, {"b", "c", "a"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A new library for each case, so that each move starts from a, b, c and the playlist has id
    // 1.
    Library lib;
    for (const char* t : {"a", "b", "c"}) lib.add(track(std::string("/m/") + t, t));
    auto r = lib.run({
        {"create_playlist", R"({"name":"p"})"},
        {"bulk_add_to_playlist", R"({"playlistId":1,"trackIds":[1,2,3]})"},
        {"move_in_playlist", "{\"playlistId\":1,\"from\":" + std::to_string(cases[i].from) +
                                 ",\"to\":" + std::to_string(cases[i].to) + "}"},
        {"playlist_tracks", R"({"playlistId":1})"},
    });
    EXPECT_EQ(ok(r[2]), Json()) << i;
    EXPECT_EQ(titles(ok(r[3])), expected[i]) << i;
  }
}

TEST(Playlists, MoveClosesGapsAndIgnoresEmptyOrUnknownPlaylists) {
  Library lib;
  for (const char* t : {"a", "b", "c", "d"}) lib.add(track(std::string("/m/") + t, t));
  // The columns are playlist, track and position. Removing track 2 from the middle can leave a gap
  // between positions 0 and 2; the later move from 0 to 0 changes no order, yet the rows must end
  // up numbered 0, 1, 2.
  lib.sql(
      "INSERT INTO playlists(name) VALUES ('p'), ('empty');"
      "INSERT INTO playlist_tracks VALUES (1, 1, 0), (1, 2, 1), (1, 3, 2);");
  auto r = lib.run({
      {"remove_from_playlist", R"({"playlistId":1,"trackId":2})"},
      {"append_to_playlist", R"({"playlistId":1,"trackId":4})"},
      {"move_in_playlist", R"({"playlistId":1,"from":0,"to":0})"},
      {"move_in_playlist", R"({"playlistId":2,"from":0,"to":1})"},
      {"move_in_playlist", R"({"playlistId":77,"from":0,"to":1})"},
      {"move_in_playlist", R"({"playlistId":1,"from":-1,"to":1})"},
  });
  // Moves in the empty playlist 2 and the unknown 77 answer null, like a move that did something.
  for (int i : {0, 1, 2, 3, 4}) EXPECT_EQ(ok(r[i]), Json()) << i;
  // A negative index is refused while the arguments are read and is not clamped as a too large one
  // is.
  EXPECT_TRUE(err(r[5]).starts_with("invalid args `from` for command `move_in_playlist`: "));
  auto rows = db::query_list<std::pair<std::int64_t, std::int64_t>>(
      lib.conn(), "SELECT track_id, position FROM playlist_tracks ORDER BY position", {}, {},
      [](const db::Statement& s) -> cv::Result<std::pair<std::int64_t, std::int64_t>> {
        return std::pair{*db::col::i64(s, 0), *db::col::i64(s, 1)};
      });
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {3, 1}, {4, 2}}));
}

TEST(Playlists, FailedMoveLeavesEveryEntryInPlace) {
  Library lib;
  for (const char* t : {"a", "b", "c"}) lib.add(track(std::string("/m/") + t, t));
  // Moving entry 0 to 2 gives the order 2, 3, 1, so track 3 is due at position 1 and the trigger
  // stops exactly that insert. The trigger is created after the seeding rows.
  lib.sql(
      "INSERT INTO playlists(name) VALUES ('p');"
      "INSERT INTO playlist_tracks VALUES (1, 1, 0), (1, 2, 1), (1, 3, 2);"
      // The rewrite's second insert fails.
      "CREATE TRIGGER fail_rewrite BEFORE INSERT ON playlist_tracks WHEN NEW.track_id = 3 AND "
      "NEW.position = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto r = lib.run({
      {"move_in_playlist", R"({"playlistId":1,"from":0,"to":2})"},
      {"playlist_tracks", R"({"playlistId":1})"},
  });
  EXPECT_EQ(err(r[0]), "rewriting playlist position");
  // By the time of the failure part of the new order was already written, so the old order can
  // only show if the whole rewrite is undone as one.
  EXPECT_EQ(titles(ok(r[1])), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace corvane::library_harness
