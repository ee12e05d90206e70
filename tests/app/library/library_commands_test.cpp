// The library's browse commands through the headless harness: facets, track lists, searches,
// folders and duplicates, against a small prepared library.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core-db/track_list_reads.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/track_lists.hpp"
#include "library/folder_commands.hpp"
#include "library_harness.hpp"
#include "wire/library_json.hpp"

namespace corvane::library_harness {
namespace {

// Five tracks whose genres, years and formats give each facet its edge cases, one album row,
// and play, add, love and rating marks for the smart lists.
void add_browse_library(Library& lib) {
  // Both separators appear in this genre, ';' and '/', so the facet has to split it into Rock, Pop
  // and Jazz, trimming the space after ';'.
  auto a = track("/m/1.mp3", "One", "Band", "Alpha");
  a.genre = "Rock; Pop/Jazz";
  a.year = 1994;
  a.format = "flac";
  // The album and genre differ from the first track's by case alone. The facets keep the spellings
  // apart, while the genre track list matches either one.
  auto b = track("/m/2.mp3", "Two", "Band", "alpha");
  b.genre = "rock";
  b.year = 1990;
  auto c = track("/m/3.mp3", "Three", "Other");
  // Nothing but separators and blanks: this track must add no genre, not even an empty name.
  c.genre = " ; / ";
  c.year = 2001;
  c.format = "AIF";
  auto d = track("/m/4.mp3", "Four", "Band", "Alpha");
  // The same genre twice in one track shows how repeats are counted. The format "Flac" likewise
  // sits beside the first track's "flac".
  d.genre = "Rock;Rock";
  d.album_artist = "Band";
  d.format = "Flac";
  auto e = track("/m/5.mp3", "Five");
  // The '%' checks that a genre name is searched as plain text. The track has no artist, album or
  // year, so it also supplies the nulls for the object check.
  e.genre = "100% Hard Rock";
  for (auto* t : {&a, &b, &c, &d, &e}) lib.add(*t);
  // This album row is the one answered later with id 1. A failed assertion returns from this
  // function alone, so the caller has to check for it.
  ASSERT_TRUE(db::get_or_create_album(lib.conn(), "Alpha", std::string("Band")));
  // Four and Five are moved back to an early date_added, which leaves One, Two and Three as the
  // newest. Tracks without a play, love or rating mark must stay out of the matching smart list.
  lib.sql(
      "UPDATE tracks SET last_played = 100 WHERE title = 'One';"
      "UPDATE tracks SET last_played = 200 WHERE title = 'Two';"
      "UPDATE tracks SET date_added = 50 WHERE title IN ('Four', 'Five');"
      "UPDATE tracks SET loved = 1, rating = 5 WHERE title IN ('Two', 'Four');"
      "UPDATE tracks SET rating = 3 WHERE title = 'One';");
}

// Answers come back in call order, and the expect_ functions read them by index: r[0] is
// list_genres, r[17] is all_tracks. Add new calls at the end, or every later index shifts. A call
// that fails still yields its own entry and does not stop the ones after it.
std::vector<Json> run_browse_calls(Library& lib) {
  return lib.run({
      {"list_genres", "{}"},
      {"list_decades", "{}"},
      {"list_formats", "{}"},
      {"genre_tracks", R"({"name":"Rock"})"},
      {"genre_tracks", R"({"name":"100%"})"},
      {"genre_tracks", R"({"name":"%"})"},
      {"decade_tracks", R"({"decade":1990})"},
      {"format_tracks", R"({"format":"Flac"})"},
      {"album_artist_albums", R"({"name":"Band"})"},
      {"album_artist_tracks", R"({"name":"Band"})"},
      {"album_tracks", R"({"albumId":999})"},
      {"all_tracks_paged", R"({"offset":1,"limit":2})"},
      {"all_tracks_paged", R"({"offset":100,"limit":2})"},
      {"recently_played", R"({"limit":10})"},
      {"recently_added", R"({"limit":2})"},
      {"loved_tracks", R"({"limit":10})"},
      {"top_rated", R"({"limit":10})"},
      {"all_tracks", "{}"},
      {"album_tracks", R"({"albumId":5.0})"},
      {"recently_added", R"({"limit":-1})"},
      {"loved_tracks", R"({"limit":4294967296})"},
      {"all_tracks_paged", R"({"limit":1})"},
      {"genre_tracks", R"({"name":"Polka"})"},
  });
}

void expect_facets(const std::vector<Json>& r) {
  // '1' sorts before letters; 'Rock' before 'rock'.
  std::vector<std::string> genre_names;
  // Names are collected in the order answered, so this checks the sorting as well as the set of
  // names.
  for (const auto& g : ok(r[0])) genre_names.push_back(g["name"]);
  EXPECT_EQ(genre_names,
            (std::vector<std::string>{"100% Hard Rock", "Jazz", "Pop", "Rock", "rock"}));
  // Two tracks spell it exactly "Rock", yet the count is 3: one from "Rock; Pop/Jazz" and two from
  // "Rock;Rock". The album count is still 1, since both tracks are on "Alpha".
  EXPECT_EQ(ok(r[0])[3]["track_count"], 3);
  EXPECT_EQ(ok(r[0])[3]["album_count"], 1);
  // Comparing the dumped text also fixes the key order. One (1994) and Two (1990) make the 1990s,
  // where "Alpha" and "alpha" count as two albums. Three has no album, hence 0, and the tracks
  // without a year give no decade.
  EXPECT_EQ(ok(r[1]).dump(),
            R"([{"name":"1990s","track_count":2,"album_count":2,"is_lossless":false},)"
            R"({"name":"2000s","track_count":1,"album_count":0,"is_lossless":false}])");
  // The map sorts by name, so the order of the answer is not checked here. "Flac" and "flac" stay
  // separate entries, and both must be recognised as lossless.
  std::map<std::string, bool> lossless;
  for (const auto& f : ok(r[2])) lossless[f["name"]] = f["is_lossless"];
  EXPECT_EQ(lossless, (std::map<std::string, bool>{
                          {"AIF", false}, {"Flac", true}, {"MP3", false}, {"flac", true}}));
}

// Expects the data of add_browse_library and the call order of run_browse_calls. It can stop early
// on a fatal failure, so its caller must check for one.
void expect_track_lists(const std::vector<Json>& r) {
  // One, Two and Four match by a genre entry, and Five because "100% Hard Rock" contains the word.
  EXPECT_EQ(ok(r[3]).size(), 4u);  // contains, any ASCII case
  EXPECT_EQ(titles(ok(r[4])), (std::vector<std::string>{"Five"}));
  EXPECT_EQ(titles(ok(r[5])), (std::vector<std::string>{"Five"}));  // '%' is literal
  EXPECT_EQ(titles(ok(r[6])), (std::vector<std::string>{"Two", "One"}));
  // Format names match by exact spelling, unlike genres: One, stored as "flac", is not listed.
  EXPECT_EQ(titles(ok(r[7])), (std::vector<std::string>{"Four"}));
  // Fatal, because the next check indexes the first album.
  ASSERT_EQ(ok(r[8]).size(), 1u);
  // The album row has no year: its tracks' lowest one is answered.
  EXPECT_EQ(
      ok(r[8])[0].dump(),
      R"({"id":1,"title":"Alpha","artist":"Band","year":1994,"art_path":null,"track_count":2,)"
      R"("duration_ms":2000,"is_compilation":false,"distinct_artists":1})");
  // One and Two have the artist "Band" but no album artist, and the artist does not stand in for
  // it here.
  EXPECT_EQ(titles(ok(r[9])), (std::vector<std::string>{"Four"}));
  // An album id that does not exist answers an empty list, not an error.
  EXPECT_EQ(ok(r[10]), Json::array());
  // By title the library reads Five, Four, One, Three, Two. Offset 1 with limit 2 skips Five and
  // takes the next two.
  EXPECT_EQ(titles(ok(r[11])), (std::vector<std::string>{"Four", "One"}));  // byte order
  EXPECT_EQ(ok(r[12]), Json::array());
  EXPECT_EQ(titles(ok(r[13])), (std::vector<std::string>{"Two", "One"}));
  // The limit of 2 cuts One off: among the three newest tracks, the one added later comes first.
  EXPECT_EQ(titles(ok(r[14])), (std::vector<std::string>{"Three", "Two"}));
  EXPECT_EQ(titles(ok(r[15])), (std::vector<std::string>{"Four", "Two"}));
  // Both tracks rated 5 come before the one rated 3, and unrated tracks are left out.
  EXPECT_EQ(titles(ok(r[16])), (std::vector<std::string>{"Four", "Two", "One"}));
}

// The Track object: 35 keys in column order, flags as booleans, absent values null.
void expect_track_object(const Json& all_tracks) {
  // Kept in a local so that the reference taken from it below stays valid.
  const Json all = ok(all_tracks);
  const Json& five = all[0];
  std::vector<std::string> keys;
  // The iterator gives the keys in the order they were written, so a reordered column fails just
  // as a missing one does.
  for (auto it = five.begin(); it != five.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                            "path",
                                            "title",
                                            "artist",
                                            "album",
                                            "album_artist",
                                            "track_no",
                                            "disc_no",
                                            "duration_ms",
                                            "sample_rate",
                                            "bit_depth",
                                            "channels",
                                            "bitrate_kbps",
                                            "format",
                                            "year",
                                            "genre",
                                            "art_path",
                                            "file_size",
                                            "mtime",
                                            "date_added",
                                            "last_played",
                                            "play_count",
                                            "rating",
                                            "rg_track_gain",
                                            "rg_track_peak",
                                            "rg_album_gain",
                                            "rg_album_peak",
                                            "lyrics",
                                            "loved",
                                            "sort_artist",
                                            "sort_album_artist",
                                            "sort_album",
                                            "device_id",
                                            "unavailable",
                                            "moved"}));
  EXPECT_TRUE(five["artist"].is_null());
  // SQL stores the flag as a number such as 1, and the reply has to turn it into true or false.
  EXPECT_TRUE(five["loved"].is_boolean());
  EXPECT_TRUE(five["moved"].is_boolean());
}

// Covers a wrong type, a number out of range and a missing key. The out-of-range checks compare
// just the start of the message, which names the argument and the command.
void expect_argument_errors(const std::vector<Json>& r) {
  EXPECT_EQ(err(r[18]),
            "invalid args `albumId` for command `album_tracks`: invalid type: floating point "
            "`5.0`, expected i64");
  EXPECT_TRUE(err(r[19]).starts_with("invalid args `limit` for command `recently_added`: "));
  // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold, so it must be refused
  // rather than wrap round to 0.
  EXPECT_TRUE(err(r[20]).starts_with("invalid args `limit` for command `loved_tracks`: "));
  EXPECT_EQ(err(r[21]), "command all_tracks_paged missing required key offset");
  EXPECT_EQ(ok(r[22]), Json::array());  // no genre holds it
}

TEST(LibraryBrowse, FacetsListsAndArgumentErrors) {
  Library lib;
  // Without this wrapper, a fatal failure in the helper would end the helper and let the test go
  // on with a half-filled library.
  ASSERT_NO_FATAL_FAILURE(add_browse_library(lib));
  const auto r = run_browse_calls(lib);
  expect_facets(r);
  ASSERT_NO_FATAL_FAILURE(expect_track_lists(r));
  expect_track_object(r[17]);
  expect_argument_errors(r);
}

// A genre of more rows than the reply is sized after: the whole list, in the list's order
// (albums equal but for case, no album, equal places), as the library gives it.
TEST(LibraryBrowse, ALargeGenreAnswersItsWholeList) {
  Library lib;
  // The null pointer stands for a track without an album.
  const char* const albums[] = {"Blue", "blue", "Alpha", nullptr};
  for (int i = 0; i < 300; ++i) {
    auto t = track("/m/" + std::to_string(i) + ".mp3", "T" + std::to_string(i % 7), "A",
                   albums[i % 4] ? std::optional<std::string>(albums[i % 4]) : std::nullopt);
    // Both kinds of missing number occur: i = 3 leaves track_no unset, while i = 5 sets it to 0.
    // Titles repeat every seven tracks, so many places in the list are equal.
    if (i % 3) t.track_no = static_cast<std::uint32_t>(i % 5);
    // Every tenth track is Rock, which leaves 270 of the 300 for the search below.
    t.genre = i % 10 ? "Cool Jazz" : "Rock";
    lib.add(t);
  }
  // The expected list is read straight from the database, so the command is compared with it row
  // by row, including the order of ties.
  auto want = cv::test::fetch_genre_tracks(lib.conn(), "jazz");
  ASSERT_TRUE(want) << want.error().chain();
  // Guards the point of the test: if the data shrank, a short list would pass without reaching the
  // large case.
  ASSERT_GT(want->size(), 200u);
  cv::json::Writer w;
  w.begin_array();
  for (const auto& t : *want) corvane::wire::write_track_json(w, t);
  w.end_array();
  auto r = lib.run({{"genre_tracks", R"({"name":"jazz"})"}});
  // Both sides are compared as parsed values, so spacing in the JSON text does not matter.
  EXPECT_EQ(ok(r[0]), Json::parse(w.take()));
}

// A library another program wrote: texts in Latin-1 rather than UTF-8. Every command that
// lists rows lists them, each invalid byte shown as U+FFFD, and the valid rows beside them.
TEST(LibraryBrowse, RowsWhoseTextsAreNotUtf8AreListedWithReplacements) {
  Library lib;
  auto good = track("/m/ok.mp3", "Plain Noir", "Band", "Cr\xc3\xa9");
  good.genre = "Chanson";
  lib.add(good);
  // Added with plain texts first. The SQL below then overwrites them with raw bytes, since casting
  // a blob to TEXT stores the bytes as they are, without checking the encoding.
  const auto odd = lib.add(track("/m/odd.mp3", "x", "x", "x"));
  const std::string id = std::to_string(odd);
  // "Caf\xe9 Noir" by "Bj\xf6rk" on "Cr\xe9", under "/m/caf\xe9/", a bare continuation in
  // the genre and a sequence cut short at the end of the lyrics.
  lib.sql(
      "UPDATE tracks SET path = CAST(x'2f6d2f636166e92f30312e6d7033' AS TEXT), "
      "title = CAST(x'436166e9204e6f6972' AS TEXT), artist = CAST(x'426af6726b' AS TEXT), "
      "album = CAST(x'4372e9' AS TEXT), album_artist = CAST(x'426af6726b' AS TEXT), "
      "genre = CAST(x'4368616e736f6e20bf' AS TEXT), lyrics = CAST(x'6c61e282' AS TEXT) "
      "WHERE id = " +
      id +
      ";"
      "INSERT INTO albums(title, artist) VALUES (CAST(x'4372e9' AS TEXT), "
      "CAST(x'426af6726b' AS TEXT));"
      "INSERT INTO artists(name) VALUES (CAST(x'426af6726b' AS TEXT));"
      "INSERT INTO playlists(name, is_smart, created_at) "
      "VALUES (CAST(x'4d6978e9' AS TEXT), 0, 0);"
      "INSERT INTO playlist_tracks(playlist_id, track_id, position) VALUES (1, " +
      id + ", 0);");
  // U+FFFD, the replacement character, as its three UTF-8 bytes.
  const std::string fffd = "\xef\xbf\xbd";
  // Keeps each call beside the text its answer must contain, so the two cannot drift apart.
  struct Call {
    const char* cmd;
    std::string args;
    std::string shown;  // a text of the odd row as listed
  };
  // The calls for playlist 1 and artist 1 rely on the rows inserted above being the first in their
  // tables. The duplicates call expects an empty list, because the two tracks share no title.
  const std::vector<Call> calls = {
      {"all_tracks", "{}", "Caf" + fffd + " Noir"},
      {"all_tracks_paged", R"({"offset":0,"limit":10})", "Caf" + fffd + " Noir"},
      {"search_advanced", R"({"query":"noir","limit":100})", "Caf" + fffd + " Noir"},
      {"search_advanced", R"({"query":"title:Noir","limit":100})", "Caf" + fffd + " Noir"},
      {"search_tracks", R"({"query":"noir","limit":10})", "Caf" + fffd + " Noir"},
      {"recently_added", R"({"limit":10})", "la" + fffd},
      {"genre_tracks", R"({"name":"Chanson"})", "/m/caf" + fffd + "/01.mp3"},
      {"folder_children", R"({"parent":"/m"})", "caf" + fffd},
      {"folder_search", R"({"query":"caf"})", "/m/caf" + fffd},
      {"playlist_tracks", R"({"playlistId":1})", "Bj" + fffd + "rk"},
      {"list_playlists", "{}", "Mix" + fffd},
      {"list_albums", "{}", "Cr" + fffd},
      {"list_artists", "{}", "Bj" + fffd + "rk"},
      {"list_album_artists", "{}", "Bj" + fffd + "rk"},
      {"list_genres", "{}", "Chanson " + fffd},
      {"artist_tracks", R"({"artistId":1})", "Caf" + fffd + " Noir"},
      {"duplicates", "{}", "[]"},
  };
  std::vector<std::pair<std::string, std::string>> batch;
  // The batch is built in the same order as the calls, so r[i] answers calls[i].
  for (const Call& c : calls) batch.emplace_back(c.cmd, c.args);
  auto r = lib.run(batch);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Names the command and its arguments in any failure inside the loop.
    SCOPED_TRACE(std::string(calls[i].cmd) + " " + calls[i].args);
    const Json listed = ok(r[i]);
    ASSERT_TRUE(listed.is_array());
    const std::string text = listed.dump();
    // This is a substring search, so it shows that the odd row is listed but not that its other
    // fields are right. The checks after the loop cover title, path and album.
    EXPECT_NE(text.find(calls[i].shown), std::string::npos) << text;
  }
  // The valid row is listed beside the odd one, and the odd row's fields are its own.
  const Json all = ok(r[0]);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["title"], "Caf" + fffd + " Noir");
  EXPECT_EQ(all[0]["path"], "/m/caf" + fffd + "/01.mp3");
  EXPECT_EQ(all[0]["album"], "Cr" + fffd);
  EXPECT_EQ(all[1]["title"], "Plain Noir");
  EXPECT_EQ(all[1]["album"], "Cr\xc3\xa9");
  // The page is large enough for both rows, so it has to equal the full list.
  EXPECT_EQ(ok(r[1]), all);
}

TEST(LibrarySearch, PhraseSearchAndAdvancedSearch) {
  Library lib;
  lib.add(track("/m/1.mp3", "Miles Davis Quintet"));
  lib.add(track("/m/2.mp3", "NOT jazz at all"));
  lib.add(track("/m/3.mp3", "a\"b"));
  // The blank query holds a real tab once the JSON is decoded, so it tests trimming of more than
  // spaces.
  auto r = lib.run({
      {"search_tracks", R"({"query":"miles davis","limit":10})"},
      {"search_tracks", R"({"query":"davis miles","limit":10})"},
      {"search_tracks", R"({"query":"NOT jazz","limit":10})"},
      {"search_tracks", R"({"query":"  \t ","limit":10})"},
      {"search_tracks", R"({"query":"MILES","limit":0})"},
      {"search_tracks", R"({"limit":10})"},
      {"search_advanced", R"({"query":"title:miles","limit":10})"},
  });
  EXPECT_EQ(titles(ok(r[0])), (std::vector<std::string>{"Miles Davis Quintet"}));
  // The query is one phrase: the same words in the other order find nothing.
  EXPECT_EQ(ok(r[1]), Json::array());
  // NOT is searched as an ordinary word, not as an operator that excludes jazz.
  EXPECT_EQ(titles(ok(r[2])), (std::vector<std::string>{"NOT jazz at all"}));
  EXPECT_EQ(ok(r[3]), Json::array());
  // The word does match a title, so the empty answer comes from the limit of 0, which does not
  // mean unlimited.
  EXPECT_EQ(ok(r[4]), Json::array());
  EXPECT_EQ(err(r[5]), "command search_tracks missing required key query");
  EXPECT_EQ(titles(ok(r[6])), (std::vector<std::string>{"Miles Davis Quintet"}));
}

TEST(LibraryFolders, ChildrenTracksAndSearch) {
  Library lib;
  // "/m/ab" shares the text "/m/a" without lying below it, so a plain prefix match would count it
  // wrongly. The folders "B" and "b", and "C" and "a", show how case is sorted.
  for (const char* p : {"/m/a/x.mp3", "/m/a/B/y.mp3", "/m/a/B/C/z.mp3", "/m/ab/w.mp3",
                        "/m/a/a/k.mp3", "/m/a/b/l.mp3", "/m/a/C/n.mp3"})
    lib.add(track(p, std::filesystem::path(p).stem().string()));
  // Added out of order, so the sorted answer cannot be the insertion order by chance.
  auto t2 = track("/m/t/two.mp3", "Two");
  t2.track_no = 2;
  auto t1z = track("/m/t/z.mp3", "Zebra");
  t1z.track_no = 1;
  auto t1a = track("/m/t/a.mp3", "apple");
  t1a.track_no = 1;
  for (auto* t : {&t2, &t1z, &t1a}) lib.add(*t);
  lib.add(track("/m/t/none.mp3", "None"));
  // One level further down: folder_tracks for "/m/t" must leave it out.
  lib.add(track("/m/t/sub/deep.mp3", "Deep"));
  lib.add(track("/m/50%_off/q.mp3", "q"));
  // As an SQL LIKE pattern, "50%_off" would match this name too: '%' takes the X and '_' the Y.
  lib.add(track("/m/50XYoff/r.mp3", "r"));
  lib.add(track("/x.mp3", "root"));

  auto r = lib.run({
      {"folder_children", R"({"parent":"/m/a"})"},
      {"folder_children", R"({"parent":"/m/a///"})"},
      {"folder_children", "{}"},
      {"folder_children", R"({"parent":null})"},
      {"folder_children", R"({"parent":"/"})"},
      {"folder_tracks", R"({"path":"/m/t/"})"},
      {"folder_tracks", R"({"path":"/m/50%_off"})"},
      {"folder_search", R"({"query":"ROCK"})"},
      {"folder_search", R"({"query":"/m/a/"})"},
      {"folder_search", R"({"query":"%_"})"},
      {"folder_search", R"({"query":"x.mp3"})"},
      {"folder_children", R"({"parent":3})"},
  });
  // Counts take in the whole subtree: B has 2, y.mp3 and C/z.mp3. The file x.mp3 lies directly in
  // "/m/a" and belongs to no child. Capitals sort before small letters.
  EXPECT_EQ(ok(r[0]).dump(),
            R"([{"name":"B","path":"/m/a/B","track_count":2,"has_children":true},)"
            R"({"name":"C","path":"/m/a/C","track_count":1,"has_children":false},)"
            R"({"name":"a","path":"/m/a/a","track_count":1,"has_children":false},)"
            R"({"name":"b","path":"/m/a/b","track_count":1,"has_children":false}])");
  // Trailing slashes on the parent are ignored, however many there are.
  EXPECT_EQ(ok(r[1]), ok(r[0]));
  // Without a parent the path comes back as "m", while the parent "/" below gives "/m". The 14
  // tracks are 7 from the first loop, 5 under "/m/t" and one in each "50" folder; "/x.mp3" is in
  // no folder of its own.
  EXPECT_EQ(ok(r[2]).dump(), R"([{"name":"m","path":"m","track_count":14,"has_children":true}])");
  EXPECT_EQ(ok(r[3]), ok(r[2]));
  EXPECT_EQ(ok(r[4]).dump(), R"([{"name":"m","path":"/m","track_count":14,"has_children":true}])");
  // A track without a number comes first, then number 1, then 2. "apple" precedes "Zebra", which
  // byte order of the titles would reverse.
  EXPECT_EQ(titles(ok(r[5])), (std::vector<std::string>{"None", "apple", "Zebra", "Two"}));
  EXPECT_EQ(titles(ok(r[6])), (std::vector<std::string>{"q"}));  // not /m/50XYoff
  EXPECT_EQ(ok(r[7]), Json::array());
  std::vector<std::string> paths;
  for (const auto& n : ok(r[8])) paths.push_back(n["path"]);
  // The slash at the end of the query keeps "/m/ab" out. Each folder that directly holds a
  // matching file is listed once, in byte order.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/m/a", "/m/a/B", "/m/a/B/C", "/m/a/C", "/m/a/a", "/m/a/b"}));
  // A search counts just the hits lying directly in the folder, so "/m/a" has 1 here, although
  // more tracks lie below it.
  EXPECT_EQ(ok(r[8])[0].dump(),
            R"({"name":"a","path":"/m/a","track_count":1,"has_children":true})");
  EXPECT_EQ(ok(r[9]).dump(),
            R"([{"name":"50%_off","path":"/m/50%_off","track_count":1,"has_children":true}])");
  // A query may match a file's name, and the answer is then the folder around it. For "/x.mp3"
  // that is the root, whose name is "/" as well.
  EXPECT_EQ(ok(r[10]).dump(), R"([{"name":"/","path":"/","track_count":1,"has_children":true},)"
                              R"({"name":"a","path":"/m/a","track_count":1,"has_children":true}])");
  EXPECT_TRUE(err(r[11]).starts_with("invalid args `parent` for command `folder_children`: "));
}

TEST(LibraryFolders, SearchAnswersAtMostFiftyFolders) {
  std::vector<std::string> hits;
  // Starting at 100 keeps every name three digits long, so text order and number order agree.
  for (int i = 0; i < 60; ++i) hits.push_back("/m/" + std::to_string(100 + i) + "/t.mp3");
  // A second hit in the first folder, placed after all sixty: it must still be counted, so the
  // limit applies to the folders listed and not to the hits read.
  hits.push_back("/m/100/u.mp3");
  auto nodes = corvane::folders_of_hits(hits);
  ASSERT_EQ(nodes.size(), 50u);
  EXPECT_EQ(nodes.front(), (corvane::FolderNode{"100", "/m/100", 2, true}));
  // Fifty folders from 100 on end at 149; the ten after it are dropped.
  EXPECT_EQ(nodes.back().path, "/m/149");
}
TEST(Duplicates, GroupsByCaseFoldedTitleArtistAndAlbum) {
  Library lib;
  lib.add(track("/m/2.mp3", "song", "BAND", "album"));
  lib.add(track("/m/1.mp3", "Song", "Band", "Album"));
  // No artist and an empty artist count as the same when grouping.
  lib.add(track("/m/3.mp3", "Other", std::nullopt, "X"));
  lib.add(track("/m/4.mp3", "Other", "", "X"));
  // Case is folded for ASCII letters alone: "É" and "é" stay different, so these two form no
  // group.
  lib.add(track("/m/5.mp3", "Éte", "A", "B"));
  lib.add(track("/m/6.mp3", "éte", "A", "B"));
  lib.add(track("/m/7.mp3", "Alone", "A", "B"));
  auto r = lib.run({{"duplicates", "{}"}});
  const Json groups = ok(r[0]);
  // "Alone" has no partner and is not reported: a group needs at least two tracks.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["title"], "Other");
  EXPECT_TRUE(groups[0]["artist"].is_null());
  EXPECT_EQ(groups[0]["tracks"].size(), 2u);
  // The first row in title (no case), artist (bytes), path order names the group.
  EXPECT_EQ(groups[1]["title"], "song");
  // The titles tie without case, so the artist decides: "BAND" sorts before "Band" by bytes. That
  // puts "/m/2.mp3" first even though "/m/1.mp3" has the lower path.
  EXPECT_EQ(groups[1]["artist"], "BAND");
  ASSERT_EQ(groups[1]["tracks"].size(), 2u);
  EXPECT_EQ(groups[1]["tracks"][0]["path"], "/m/2.mp3");
  std::vector<std::string> keys;
  for (auto it = groups[0].begin(); it != groups[0].end(); ++it) keys.push_back(it.key());
  // The album takes part in the grouping but is not a key of the group itself.
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "artist", "tracks"}));
}

}  // namespace
}  // namespace corvane::library_harness
