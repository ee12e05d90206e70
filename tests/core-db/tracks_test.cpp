/*
 * Checks how track rows are read from, written to and looked up in a library database. Tests add
 * rows through the fixture, often bend columns with raw SQL to reach states the API would not
 * store, then read back through the functions under test. Expected values such as an id of 1 or a
 * smallest id of 2 rely on each test starting with an empty library. Where a lookup returns a
 * result around an optional, a failed read and a missing row are told apart: the first has an
 * error, the second is an empty value.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cv/base/json_writer.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/tracks.hpp"
#include "db_fixture.hpp"
#include "wire/library_json.hpp"

namespace cv::core::db {
namespace {

using namespace corvane::wire;

using Tracks = cv::test::LibraryTest;
using cv::test::new_track;
using cv::test::titles;

// Each case spoils one column of a row that otherwise reads well, so a failure points at that
// column. The numbers sit just past the limit: 4294967296 is one more than 32 unsigned bits hold,
// 65536 one more than 16 bits hold.
TEST_F(Tracks, RowReaderRefusesValuesThatDoNotFitTheField) {
  struct Case {
    const char* what;
    const char* set;
  };
  const Case cases[] = {
      {"NULL title", "title = NULL"},
      {"text in track_no", "track_no = 'seven'"},
      {"track_no beyond 32 bits", "track_no = 4294967296"},
      {"negative disc_no", "disc_no = -1"},
      {"channels beyond 16 bits", "channels = 65536"},
      {"real in year", "year = 1999.5"},
      {"blob artist", "artist = x'41'"},
      {"NULL loved", "loved = NULL"},
      {"text gain", "rg_track_gain = 'loud'"},
  };
  const auto id = add(new_track("/m/a.flac", "A"));
  exec("CREATE TEMP TABLE loose AS SELECT * FROM tracks");
  // The unspoiled copy has to read first. Otherwise the refusals below could come from the copied
  // table itself and not from the value a case sets.
  auto control = prepare_statement(db(), "SELECT * FROM loose");
  ASSERT_TRUE(control && collect_tracks(*control));
  // Lets go of the statement reading loose before the loop drops that table, since SQLite refuses
  // to drop a table while a read of it is active. Inside the loop the end of each pass does the
  // same for stmt.
  control = Statement();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // NOT NULL columns cannot hold NULL; a table with the same columns but no constraints can.
    exec("DROP TABLE IF EXISTS loose; CREATE TEMP TABLE loose AS SELECT * FROM tracks");
    // SQLite column types only prefer a type: 'seven' stays text in an integer column and 1999.5
    // stays a real, so the bad value gets as far as the reader.
    exec(std::string("UPDATE loose SET ") + c.set);
    auto stmt = prepare_statement(db(), "SELECT * FROM loose");
    ASSERT_TRUE(stmt);
    auto listed = collect_tracks(*stmt);
    EXPECT_FALSE(listed);
  }
  // The same strictness reaches the lookups and lists through their contexts.
  exec("UPDATE tracks SET track_no = 'seven' WHERE id = " + std::to_string(id));
  // A row that cannot be read is an error here, not an empty optional, which would mean that the
  // id does not exist.
  auto one = track_by_id(db(), id);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().outermost(), "querying track");
  // One unreadable row fails the whole list; it is not skipped.
  auto all = fetch_all_tracks(db());
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().outermost(), "collecting tracks");
}

// The accepted side of the limits: 4294967295 and 65535 are the largest values of 32 and 16
// unsigned bits. A gain written as the integer -6 reads as -6.0, and a loved value of 2 counts as
// true.
TEST_F(Tracks, RowReaderAcceptsWhatTheFieldsAllow) {
  const auto id = add(new_track("/m/a.flac", "A"));
  exec(
      "UPDATE tracks SET rg_track_gain = -6, rg_album_peak = 0.5, loved = 2, track_no = "
      "4294967295, "
      "channels = 65535 WHERE id = " +
      std::to_string(id));
  auto t = track_by_id(db(), id);
  ASSERT_TRUE(t && *t) << (t ? "" : t.error().chain());
  EXPECT_EQ((*t)->rg_track_gain, -6.0);
  EXPECT_EQ((*t)->rg_album_peak, 0.5);
  EXPECT_TRUE((*t)->loved);
  EXPECT_EQ((*t)->track_no, 4294967295u);
  EXPECT_EQ((*t)->channels, 65535);
}

// Texts another program stored in another encoding: the row is read, each byte of an invalid
// sequence shown as U+FFFD (as the JSON writer shows it), by the record's reader and by the
// in-place one alike.
TEST_F(Tracks, RowReaderShowsTextsThatAreNotUtf8WithReplacements) {
  struct Case {
    const char* stored;  // hex
    const char* read;
  };
  // Replacement goes by byte, not by sequence. In 61 E2 82 the E2 announces three bytes but just
  // one follows, so the result is "a" and two marks of EF BF BD. In C3 28 the 28 is a valid "(" by
  // itself and is kept.
  const Case cases[] = {
      {"C328", "\xEF\xBF\xBD("},                // a lead byte without its follower
      {"426af6726b", "Bj\xEF\xBF\xBDrk"},       // Latin-1
      {"61e282", "a\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short at the end
      {"c0af", "\xEF\xBF\xBD\xEF\xBF\xBD"},     // an overlong form
      {"636166c3a9", "caf\xC3\xA9"},            // valid: unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Leaves one row per case, so the stream below yields exactly three strings.
    exec("DELETE FROM tracks");
    const auto id = add(new_track("/m/a.flac", "A"));
    // Casting a blob to TEXT keeps its bytes without checking them, which is how an invalid
    // sequence gets into a text column.
    const std::string text = std::string("CAST(x'") + c.stored + "' AS TEXT)";
    exec("UPDATE tracks SET title = " + text + ", lyrics = " + text + ", path = " + text +
         " WHERE id = " + std::to_string(id));
    auto one = track_by_id(db(), id);
    ASSERT_TRUE(one && *one) << (one ? "" : one.error().chain());
    EXPECT_EQ((*one)->title, c.read);
    EXPECT_EQ((*one)->lyrics, c.read);
    EXPECT_EQ((*one)->path, c.read);
    std::vector<std::string> viewed;
    // The view's texts are copied into strings inside the callback, while the row is current.
    // Lyrics can be dereferenced because the update above set them.
    auto streamed = stream_all_tracks(db(), [&](const TrackView& v) {
      viewed.emplace_back(v.title);
      viewed.emplace_back(*v.lyrics);
      viewed.emplace_back(v.path);
    });
    ASSERT_TRUE(streamed) << streamed.error().chain();
    EXPECT_EQ(viewed, (std::vector<std::string>{c.read, c.read, c.read}));
  }
}

// Comparing the whole output as one string pins the key order, the escaping of quotes and the
// difference between null and 0. date_added is overwritten in the record that was read, so the
// expected text does not depend on what the insert stored.
TEST_F(Tracks, JsonHasEveryColumnInOrder) {
  auto nt = new_track("/m/a.flac", "A \"quoted\"", "Band");
  nt.channels = 2;
  nt.rg_track_gain = -3.5;
  const auto id = add(nt);
  auto t = track_by_id(db(), id);
  ASSERT_TRUE(t && *t);
  (*t)->date_added = 1700000000;
  json::Writer w;
  write_track_json(w, **t);
  EXPECT_EQ(w.str(),
            "{\"id\":1,\"path\":\"/m/a.flac\",\"title\":\"A \\\"quoted\\\"\",\"artist\":\"Band\","
            "\"album\":null,\"album_artist\":null,\"track_no\":null,\"disc_no\":null,"
            "\"duration_ms\":1000,\"sample_rate\":null,\"bit_depth\":null,\"channels\":2,"
            "\"bitrate_kbps\":null,\"format\":\"FLAC\",\"year\":null,\"genre\":null,"
            "\"art_path\":null,\"file_size\":0,\"mtime\":0,\"date_added\":1700000000,"
            "\"last_played\":null,\"play_count\":0,\"rating\":0,\"rg_track_gain\":-3.5,"
            "\"rg_track_peak\":null,\"rg_album_gain\":null,\"rg_album_peak\":null,\"lyrics\":null,"
            "\"loved\":false,\"sort_artist\":null,\"sort_album_artist\":null,\"sort_album\":null,"
            "\"device_id\":null,\"unavailable\":false,\"moved\":false}");
}

TEST_F(Tracks, UpsertKeepsLibraryColumnsAndReplacesScannedOnes) {
  auto first = new_track("/m/a.flac", "Old", "Band", "LP");
  first.genre = "Jazz";
  first.art_path = "/art/1.jpg";
  const auto id = add(first);
  // Moves SQLite's last inserted rowid to another row, so that an upsert answering with that rowid
  // would fail the id check below.
  add(new_track("/m/other.flac", "Other"));
  exec(
      "UPDATE tracks SET play_count = 3, last_played = 9, rating = 4, loved = 1, lyrics = 'la', "
      "moved = 1, unavailable = 1, date_added = 5 WHERE id = " +
      std::to_string(id));

  // Has no album, genre or art. The upsert must write these as null and not keep the values of the
  // first scan.
  auto second = new_track("/m/a.flac", "New", "Band");
  // The id of the existing row, not the last inserted one.
  EXPECT_EQ(add(second), id);
  auto t = track_by_path(db(), "/m/a.flac");
  ASSERT_TRUE(t && *t);
  const Track& r = **t;
  EXPECT_EQ(r.id, id);
  EXPECT_EQ(r.title, "New");
  EXPECT_EQ(r.album, std::nullopt);
  EXPECT_EQ(r.genre, std::nullopt);
  EXPECT_EQ(r.art_path, std::nullopt);
  EXPECT_EQ(r.play_count, 3u);
  EXPECT_EQ(r.last_played, 9);
  EXPECT_EQ(r.rating, 4u);
  EXPECT_TRUE(r.loved);
  EXPECT_EQ(r.lyrics, "la");
  EXPECT_TRUE(r.moved);
  EXPECT_EQ(r.date_added, 5);
  // The exception among the columns set by SQL above: it was 1, and storing the path again clears
  // it, while moved and the others stay.
  EXPECT_FALSE(r.unavailable);
  // The full-text index follows the update.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks_fts WHERE tracks_fts MATCH 'old'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks_fts WHERE tracks_fts MATCH 'new'"), 1);
}

// Several rows in one statement answer their ids in the rows' order, whatever order the
// statement returns them in, for new rows, existing ones and a path given twice.
TEST_F(Tracks, UpsertOfSeveralRowsAnswersEachRowsId) {
  const auto existing = add(new_track("/m/b.flac", "Before"));
  auto upsert = TrackUpsert::prepare(db());
  ASSERT_TRUE(upsert);
  // Covers the three situations at once: a and c are new, b exists already, and a comes back as
  // the last row. Positions 0 and 3 must therefore share an id.
  const std::vector<NewTrack> rows = {new_track("/m/a.flac", "A"), new_track("/m/b.flac", "B"),
                                      new_track("/m/c.flac", "C"), new_track("/m/a.flac", "A2")};
  auto ids = upsert->run(rows);
  ASSERT_TRUE(ids) << ids.error().chain();
  ASSERT_EQ(ids->size(), 4u);
  EXPECT_EQ((*ids)[1], existing);
  EXPECT_EQ((*ids)[0], (*ids)[3]);
  EXPECT_NE((*ids)[0], (*ids)[2]);
  // The path is compared and not the title, because the row of position 0 ends up with the title
  // of position 3.
  for (std::size_t k : {0u, 1u, 2u}) {
    auto t = track_by_id(db(), (*ids)[k]);
    ASSERT_TRUE(t && *t);
    EXPECT_EQ((*t)->path, rows[k].path);
  }
  auto stored = fetch_all_tracks(db());
  ASSERT_TRUE(stored);
  auto names = titles(*stored);
  // Sorted because the order of the list is not what is tested here. "A2" in the result shows that
  // the later of two rows with the same path wins.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A2", "B", "C"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks_fts WHERE tracks_fts MATCH 'before'"), 0);

  // A failure stores none of the rows.
  exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON tracks WHEN new.path = '/m/e.flac' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The first row would be accepted by itself; the trigger aborts at the second. A count still at
  // 3 shows that /m/d.flac was undone with it.
  const std::vector<NewTrack> refused = {new_track("/m/d.flac", "D"), new_track("/m/e.flac", "E")};
  EXPECT_FALSE(upsert->run(refused));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 3);
  // One row over the limit is an error; the batch is not split.
  EXPECT_FALSE(upsert->run(std::vector<NewTrack>(TrackUpsert::kMaxRows + 1)));
}

// New paths go in by a plain insert; its ids are counted from the last one, so each is checked
// against its row, after a gap in the ids too. A path that turns out held goes the upsert's way.
TEST_F(Tracks, NewRowsInsertedTogetherAnswerTheirIdsAndAHeldPathIsUpserted) {
  add(new_track("/m/x.flac", "X"));
  exec("DELETE FROM tracks");  // the next ids continue after the deleted one
  auto upsert = TrackUpsert::prepare(db());
  ASSERT_TRUE(upsert);
  // With id 1 used up by the deleted row, these get ids from 2 on.
  const std::vector<NewTrack> fresh = {new_track("/m/a.flac", "A"), new_track("/m/b.flac", "B"),
                                       new_track("/m/c.flac", "C")};
  const std::vector<NewTrack> one_held = {new_track("/m/d.flac", "D"),
                                          new_track("/m/b.flac", "B2")};
  // The order matters: the first batch stores /m/b.flac, which makes it a held path when the
  // second batch brings it again.
  for (const auto* rows : {&fresh, &one_held}) {
    auto ids = upsert->run_new(*rows);
    ASSERT_TRUE(ids) << ids.error().chain();
    ASSERT_EQ(ids->size(), rows->size());
    for (std::size_t k = 0; k < rows->size(); ++k) {
      auto t = track_by_id(db(), (*ids)[k]);
      ASSERT_TRUE(t && *t) << k;
      EXPECT_EQ((*t)->path, (*rows)[k].path);
      EXPECT_EQ((*t)->title, (*rows)[k].title);
    }
  }
  // Five rows went in, but /m/b.flac was in both batches, which leaves a, b, c and d.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 4);
  EXPECT_EQ(scalar("SELECT MIN(id) FROM tracks"), 2);
  // The search index follows the plain insert as the upsert.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks_fts WHERE tracks_fts MATCH 'b2'"), 1);
}

// The folders are chosen to trip a plain prefix or pattern match. /m/dl must not take in /m/dl2 or
// /m/dl-old, and the LIKE wildcards in /m/d_ and /m/50% must stand for themselves, leaving out
// /m/dX and /m/50x.
TEST_F(Tracks, DownloadedTracksMatchWholeFolderComponents) {
  for (const char* p :
       {"/m/dl/a.flac", "/m/dl/sub/b.flac", "/m/dl2/c.flac", "/m/dl-old/d.flac", "/m/d_/e.flac",
        "/m/dX/f.flac", "/m/50%/g.flac", "/m/50x/h.flac", "/other/i.flac"})
    add(new_track(p, std::string(p).substr(std::string(p).rfind('/') + 1)));
  struct Case {
    const char* folder;
    std::vector<std::string> expected;  // newest first: by id descending here
  };
  const Case cases[] = {
      {"/m/dl", {"b.flac", "a.flac"}},
      {"/m/dl///", {"b.flac", "a.flac"}},
      {"/m/d_", {"e.flac"}},
      {"/m/50%", {"g.flac"}},
      {"/M/DL", {"b.flac", "a.flac"}},  // LIKE ignores ASCII case
      {"/nowhere", {}},
      {"", {}},
  };
  // Gives all rows the same date, so that the id alone decides the order the cases expect.
  exec("UPDATE tracks SET date_added = 100");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = downloaded_tracks(db(), c.folder);
    ASSERT_TRUE(got) << got.error().chain();
    EXPECT_EQ(titles(*got), c.expected);
  }
  // The root is a folder and matches all nine paths, although trailing slashes are ignored
  // elsewhere and an empty folder matches nothing.
  auto root = downloaded_tracks(db(), "/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->size(), 9u);
}

TEST_F(Tracks, LookupsByIdsAndPath) {
  const auto a = add(new_track("/m/a.flac", "A"));
  const auto b = add(new_track("/m/b.flac", "B"));
  // The answer follows the order asked for: a repeated id gives its track twice, and the unknown
  // 99 is left out without an error.
  const std::int64_t ids[] = {b, 99, b, a};
  auto got = tracks_by_ids(db(), ids);
  ASSERT_TRUE(got);
  EXPECT_EQ(titles(*got), (std::vector<std::string>{"B", "B", "A"}));
  auto none = tracks_by_ids(db(), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // value() takes the optional out of a successful result, so these check for no row, not for a
  // failure. The path lookup respects case, unlike the folder match above.
  EXPECT_FALSE(track_by_id(db(), 99).value());
  EXPECT_FALSE(track_by_path(db(), "/M/A.FLAC").value());
}

TEST_F(Tracks, PerTrackUpdates) {
  const auto id = add(new_track("/m/a.flac", "A"));
  const auto other = add(new_track("/m/b.flac", "B"));
  // Ratings above 5 are lowered to 5, so 7 is stored as 5 and not refused.
  ASSERT_TRUE(set_rating(db(), id, 7));
  EXPECT_EQ(track_by_id(db(), id).value()->rating, 5u);
  ASSERT_TRUE(set_rating(db(), id, 0));
  EXPECT_EQ(track_by_id(db(), id).value()->rating, 0u);
  ASSERT_TRUE(set_loved(db(), id, true));
  ASSERT_TRUE(set_lyrics(db(), id, "words"));
  // Passing no text removes the lyrics stored just before.
  ASSERT_TRUE(set_lyrics(db(), id, std::nullopt));
  ASSERT_TRUE(set_track_unavailable(db(), id));
  auto t = track_by_id(db(), id).value();
  EXPECT_TRUE(t->loved);
  EXPECT_EQ(t->lyrics, std::nullopt);
  EXPECT_TRUE(t->unavailable);
  EXPECT_TRUE(set_rating(db(), 999, 3));  // a missing id is no error

  // The path already belongs to the other track, and paths are unique, so the move fails and
  // leaves an error with its context.
  auto clash = update_track_path(db(), id, "/m/b.flac");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().outermost(), "updating track path");
  ASSERT_TRUE(update_track_path(db(), other, "/m/c.flac"));

  // The result is the number of rows that were changed: none while no marker is set, then both
  // tracks.
  EXPECT_EQ(clear_moved_markers(db()).value(), 0u);
  exec("UPDATE tracks SET moved = 1");
  EXPECT_EQ(clear_moved_markers(db()).value(), 2u);
}

TEST_F(Tracks, TitleMatchesFoldAsciiOnly) {
  add(new_track("/m/1.flac", "SONG", "band"));
  add(new_track("/m/2.flac", "Lone"));
  add(new_track("/m/3.flac", "été", "X"));
  struct Case {
    const char* title;
    std::optional<std::string> artist;
    bool expected;
  };
  // "Lone" is stored without an artist and so matches whichever artist is asked for, whereas
  // "SONG" by "band" rejects "Other". Without an artist in the question the title decides alone. É
  // and é stay different because folding stops at ASCII.
  const Case cases[] = {
      {"Song", "Band", true},       {"Song", "Other", false},     {"Lone", "Anyone", true},
      {"song", std::nullopt, true}, {"ÉTÉ", std::nullopt, false}, {"Missing", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto r = count_title_matches(db(), c.title, c.artist);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.expected) << c.title;
  }
}

}  // namespace
}  // namespace cv::core::db
