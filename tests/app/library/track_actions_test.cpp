// The track actions through the headless harness: ratings, loved marks, matching found files
// against the library, and revealing a track's folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/track_action_commands.hpp"
#include "library_harness.hpp"

namespace corvane::library_harness {
namespace {

// Drives the rating, loved, matching and reveal commands from outside, as JSON requests to the
// harness process, and checks both their replies and what they leave behind. Tests that need a
// library seed rows through Library, send one batch with run, then unwrap the replies by index
// with ok or err. Effects that a reply doesn't show are read back from the database, or from a
// file written by a fake xdg-open placed first on PATH. The last test calls the folder and URI
// helpers directly, without the harness.
TEST(TrackActions, RatingsLovedAndMatching) {
  Library lib;
  const auto intro = lib.add(track("/m/1.mp3", "INTRO"));
  const auto band = lib.add(track("/m/2.mp3", "Intro", "Band A"));
  // The calls share one library and run as one batch, so the later lists show what the earlier
  // changes stored. The r indexes below follow this order; a call inserted in the middle shifts
  // each index after it.
  auto r = lib.run({
      {"track_set_rating", R"({"id":)" + std::to_string(intro) + R"(,"rating":9})"},
      {"track_set_loved", R"({"id":)" + std::to_string(band) + R"(,"loved":true})"},
      {"track_set_rating", R"({"id":999,"rating":1})"},
      {"bulk_set_rating", "{\"trackIds\":[" + std::to_string(band) + ",999," +
                              std::to_string(band) + "],\"rating\":2}"},
      {"bulk_set_loved", R"({"trackIds":[],"loved":true})"},
      {"top_rated", R"({"limit":5})"},
      {"loved_tracks", R"({"limit":5})"},
      {"track_set_loved", R"({"id":1,"loved":1})"},
      {"bulk_set_rating", R"({"trackIds":[1,"2"],"rating":2})"},
      {"library_match_batch",
       R"({"files":[{"title":"Intro"},{"title":"intro","artist":"X"},{"title":"Intro ","artist":null}]})"},
      {"library_match_batch", R"({"files":[]})"},
      {"library_match_batch", R"({"files":[{"artist":"X"}]})"},
      {"library_match_batch", R"({"files":[{"title":3}]})"},
      {"library_match_batch", "{}"},
      // A found file is an object: its fields by position are no file.
      {"library_match_batch", R"({"files":[["Intro","Band A"]]})"},
  });
  EXPECT_EQ(ok(r[0]), Json());
  EXPECT_EQ(ok(r[1]), Json());
  // Id 999 has no row, yet rating it is a success with a null result, not an error.
  EXPECT_EQ(ok(r[2]), Json());
  // The count is of ids given, not of rows changed: band, 999 and band again make 3, though only
  // one row exists among them.
  EXPECT_EQ(ok(r[3]), 3);
  EXPECT_EQ(ok(r[4]), 0);
  ASSERT_EQ(ok(r[5]).size(), 2u);
  EXPECT_EQ(ok(r[5])[0]["rating"], 5);  // 9 stored as 5
  EXPECT_EQ(ok(r[5])[1]["rating"], 2);
  // Titles keep their stored case, so "Intro" is the row of band; the other row would read
  // "INTRO".
  EXPECT_EQ(titles(ok(r[6])), (std::vector<std::string>{"Intro"}));
  EXPECT_TRUE(err(r[7]).starts_with("invalid args `loved` for command `track_set_loved`: "));
  EXPECT_TRUE(err(r[8]).starts_with("invalid args `trackIds` for command `bulk_set_rating`: "));
  // Titles match without regard to case. The second file says artist X, which Band A is not, so it
  // matches through the INTRO row, which has no artist. The third fails on its trailing space, as
  // titles are not trimmed.
  EXPECT_EQ(ok(r[9]).dump(), "[true,true,false]");
  EXPECT_EQ(ok(r[10]).dump(), "[]");
  EXPECT_EQ(err(r[11]),
            "invalid args `files` for command `library_match_batch`: missing field `title`");
  EXPECT_TRUE(err(r[12]).starts_with("invalid args `files` for command `library_match_batch`: "));
  EXPECT_EQ(err(r[13]), "command library_match_batch missing required key files");
  EXPECT_EQ(err(r[14]),
            "invalid args `files` for command `library_match_batch`: invalid type: sequence, "
            "expected struct SlskFileMatch");
}

TEST(TrackActions, BulkChangesAreAllOrNothing) {
  // Each bulk change is one transaction: a row that refuses the change leaves the rows before
  // it as they were.
  Library lib;
  const auto a = lib.add(track("/m/1.mp3", "A")), b = lib.add(track("/m/2.mp3", "B"));
  const auto refusing = lib.add(track("/m/3.mp3", "C"));
  // The trigger makes SQLite abort the update of one row only. That id goes last in the list,
  // behind two rows that would accept the change.
  lib.sql("CREATE TRIGGER refuse BEFORE UPDATE ON tracks WHEN NEW.id = " +
          std::to_string(refusing) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const std::string ids =
      "[" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(refusing) + "]";
  auto r = lib.run({
      {"bulk_set_rating", R"({"trackIds":)" + ids + R"(,"rating":4})"},
      {"bulk_set_loved", R"({"trackIds":)" + ids + R"(,"loved":true})"},
  });
  EXPECT_EQ(err(r[0]), "setting rating");
  EXPECT_EQ(err(r[1]), "setting loved");
  for (const auto id : {a, b}) {
    // Read after run, so through the connection it reopened, which sees what the harness process
    // committed.
    auto t = db::track_by_id(lib.conn(), id);
    // The outer test is that the query worked, the inner one that it found a row.
    ASSERT_TRUE(t && *t);
    EXPECT_EQ((*t)->rating, 0u) << id;
    EXPECT_FALSE((*t)->loved) << id;
  }
}

TEST(TrackActions, MatchingComparesArtistsWithoutAsciiCase) {
  Library lib;
  lib.add(track("/m/1.mp3", "Intro", "Band A"));
  auto r = lib.run(
      {{"library_match_batch",
        R"({"files":[{"title":"Intro","artist":"Band B"},{"title":"Intro","artist":"band a"},{"title":"Intro"}]})"}});
  // With an artist on both sides the two must agree: "Band B" fails and "band a" passes. A file
  // without an artist matches on its title alone.
  EXPECT_EQ(ok(r[0]).dump(), "[false,true,true]");
}
TEST(Reveal, OpensOnlyAnExistingFolderAsAFileUri) {
  Library lib;
  const auto bin = lib.home() / "bin";
  const auto seen = lib.home() / "seen.txt";
  // The script records its argument count and first argument. It writes to a .part file and
  // renames it, so the wait below can't see a half-written seen.txt.
  cv::test::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" +
                                             seen.string() + ".part'\nmv '" + seen.string() +
                                             ".part' '" + seen.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const auto album = lib.home() / "music/My Album #1";
  std::filesystem::create_directories(album);
  // The fake opener's folder comes first so that it is found before a real xdg-open; the system
  // folders stay because the script needs mv.
  const std::string path_env = bin.string() + ":/usr/bin:/bin";
  auto r = lib.run(
      {
          {"reveal_in_finder", Json{{"path", (album / "01.flac").string()}}.dump()},
          {"reveal_in_finder", Json{{"path", (lib.home() / "nowhere/01.flac").string()}}.dump()},
          {"reveal_in_finder", Json{{"path", (album / "01.flac/x").string()}}.dump()},
      },
      {{"PATH", path_env}});
  // 01.flac is never created: revealing needs the containing folder to exist, not the file itself.
  EXPECT_EQ(ok(r[0]), Json());
  EXPECT_EQ(err(r[1]), "No such file or directory (os error 2)");
  // Here the containing folder would be 01.flac, which doesn't exist either.
  EXPECT_EQ(err(r[2]), "No such file or directory (os error 2)");
  // The opener runs on its own; wait for what it recorded.
  for (int i = 0; i < 200 && !std::filesystem::exists(seen); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(std::filesystem::exists(seen));
  // One argument, the album folder's URI, in which the space and the # of "My Album #1" are
  // escaped.
  EXPECT_EQ(cv::test::read_file(seen), "1|" + corvane::file_uri(album.string()));

  // The album folder exists this time, but PATH names a folder with no opener in it, so the error
  // is about starting xdg-open.
  auto missing =
      lib.run({{"reveal_in_finder", Json{{"path", (album / "01.flac").string()}}.dump()}},
              {{"PATH", (lib.home() / "empty").string()}});
  EXPECT_EQ(err(missing[0]), "No such file or directory (os error 2)");
}

// The harness answers on its stdout, where text from an opener would land among the JSON replies.
// The script reads its descriptors through $$, the shell's own pid, because inside $(...)
// readlink's stdout is a pipe.
TEST(Reveal, TheOpenerGetsNoOutputOfOurs) {
  Library lib;
  const auto bin = lib.home() / "bin";
  const auto seen = lib.home() / "fds.txt";
  // Where the script's own output goes, read before anything of it is redirected.
  cv::test::write_file(bin / "xdg-open",
                       "#!/bin/sh\nfds=$(readlink /proc/$$/fd/1 /proc/$$/fd/2)\nprintf '%s\\n' "
                       "\"$fds\" > '" +
                           seen.string() + ".part'\nmv '" + seen.string() + ".part' '" +
                           seen.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const auto album = lib.home() / "music/Album";
  std::filesystem::create_directories(album);
  auto r = lib.run({{"reveal_in_finder", Json{{"path", (album / "01.flac").string()}}.dump()}},
                   {{"PATH", bin.string() + ":/usr/bin:/bin"}});
  EXPECT_EQ(ok(r[0]), Json());
  // The opener runs on its own; wait (generously) for what it recorded.
  for (int i = 0; i < 800 && !std::filesystem::exists(seen); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(std::filesystem::exists(seen));
  EXPECT_EQ(cv::test::read_file(seen), "/dev/null\n/dev/null\n");
}

TEST(Reveal, FolderAndUriTexts) {
  // A trailing slash doesn't count as a level, so "/music/Artist/" gives "/music". The root is its
  // own folder, and an empty path stays empty.
  const std::pair<std::string, std::string> folders[] = {
      {"/music/Artist/Album/01.flac", "/music/Artist/Album"},
      {"/music/Artist", "/music"},
      {"/music/Artist/", "/music"},
      {"/x.mp3", "/"},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& [path, folder] : folders)
    EXPECT_EQ(corvane::containing_folder(path), folder) << path;
  // Escaping works on UTF-8 bytes, so é becomes the two escapes %C3%A9, while the slashes stay as
  // separators.
  EXPECT_EQ(corvane::file_uri("/m/a b/%#?é"), "file:///m/a%20b/%25%23%3F%C3%A9");
}

}  // namespace
}  // namespace corvane::library_harness
