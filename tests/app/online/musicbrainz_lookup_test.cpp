// mb_lookup_album through invoke_router against a fake MusicBrainz and a fake Cover Art
// Archive on 127.0.0.1: the cover stored and set, and every failure writing nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "musicbrainz_fixture.hpp"
#include "support/text_match.hpp"

namespace corvane::musicbrainz_fixture {

// Builds the table that LookupFailuresWriteNothing runs: each entry has a label, a step that sets
// up the fake servers, the expected error text and the number of requests the cover server must
// see. The steps run after this function has returned. That works because they reach only fixture
// members through the captured this and no local variable of the function.
std::vector<MusicBrainz::Failure> MusicBrainz::cover_failures() {
  return {
      {"cover 404",
       [&] {
         // A cover is asked for only after the release-group search has succeeded, so each case
         // here first arranges a good search answer.
         found_group();
         serve_cover(404, "not here");
       },
       "no cover art on the Cover Art Archive (status 404 Not Found)", 1},
      {"cover 599",
       [&] {
         found_group();
         // 599 has no registered reason phrase, hence the placeholder in the expected text. As a
         // 5xx status it also gets the try again later advice, which the 404 above does not.
         serve_cover(599, "");
       },
       "no cover art on the Cover Art Archive (status 599 <unknown status code>) — the Cover Art "
       "Archive has a problem of its own: try again later",
       1},
      {"cover 500 cut short",
       [&] {
         found_group();
         // The status is judged before the body: a broken-off 500 gives the same text as a whole
         // one, while the broken-off 200 further down is reported as a reading failure.
         cut_short(caa_, kCoverPath, 500);
       },
       "no cover art on the Cover Art Archive (status 500 Internal Server Error) — the Cover Art "
       "Archive has a problem of its own: try again later",
       1},
      {"cover redirected to a 404",
       [&] {
         found_group();
         // The redirect is followed and the final status is the one reported, so two requests
         // arrive: the cover path and /missing.jpg.
         redirect(caa_, kCoverPath, "/missing.jpg");
       },
       "no cover art on the Cover Art Archive (status 404 Not Found)", 2},
      {"cover cut short",
       [&] {
         found_group();
         cut_short(caa_, kCoverPath, 200);
       },
       "reading cover art failed: request or response body error (…) — the Cover Art Archive's "
       "answer broke off: try again",
       1},
      {"cover redirect loop",
       [&] {
         found_group();
         // The target is the cover's own address, so the redirect never ends. The expected 11
         // requests are the first one plus ten followed redirects.
         redirect(caa_, kCoverPath, "/release-group/" + kGroup + "/front-500");
       },
       "cover art request failed: error following redirect (…) — the Cover Art Archive could not "
       "be reached: check your internet connection and try again",
       11},
      {"cover not an image",
       [&] {
         found_group();
         // Status 200 alone is not enough. The bytes of the body decide whether it is an image,
         // and an empty body fails the same test.
         serve_cover(200, "<html>a page, not a picture</html>");
       },
       "cover art is not an image", 1},
      {"cover empty",
       [&] {
         found_group();
         serve_cover(200, "");
       },
       "cover art is not an image", 1},
      {"cover another image type",
       [&] {
         found_group();
         serve_cover(200, "GIF89a\x01\x00");
       },
       "cover art is not an image", 1},
      {"cover only half a JPEG signature",
       [&] {
         found_group();
         // A JPEG starts with the three bytes FF D8 FF. Two of them must not be enough.
         serve_cover(200, "\xFF\xD8");
       },
       "cover art is not an image", 1},
      {"cover past 20 MiB",
       [&] {
         found_group();
         // The size comes to 20 × 1,048,576 + 1 = 20,971,521 bytes, one over the limit. The body
         // starts with kJpeg so that only its length can be the reason for the refusal.
         serve_cover(200, kJpeg + std::string((20u << 20) - kJpeg.size() + 1, 'x'));
       },
       "cover art is not an image", 1},
  };
}

// These cases fail at the release-group search, before a cover address can be formed, so the cover
// server must see 0 requests. The count is not about the MusicBrainz server, which does get the
// search.
std::vector<MusicBrainz::Failure> MusicBrainz::group_failures() {
  return {
      {"no groups",
       [&] {
         serve_groups({{"release-groups", Json::array()}});
       },
       "no matching release on MusicBrainz", 0},
      {"releases, not groups",
       [&] {
         // The id is well formed but sits under the key of a release search. Only release-groups
         // is read here.
         serve_groups({{"releases", {{{"id", kRel}}}}});
       },
       "no matching release on MusicBrainz", 0},
      {"search 500", [&] { serve(mb_, kGroupPath, 500, "{}"); },
       "musicbrainz returned HTTP status server error (500 Internal Server Error) — MusicBrainz "
       "has a problem of its own: try again later",
       0},
      {"search not JSON", [&] { serve(mb_, kGroupPath, 200, "{\"release-groups\":"); },
       "invalid musicbrainz response: error decoding response body — MusicBrainz's answer could "
       "not be read: try again later",
       0},
  };
}

}  // namespace corvane::musicbrainz_fixture

namespace corvane {
namespace {

using namespace musicbrainz_fixture;

TEST_F(MusicBrainz, LookupStoresTheCoverAsServedAndSetsTheArtOfTheAlbumsOwnTracks) {
  const std::int64_t id = album("Night Songs", "Low Tide");
  album("Night Songs", "Other Band");
  const std::int64_t other = album("Day Songs", "Low Tide");
  const std::int64_t t1 = track("Night Songs", "One", "Low Tide", 1, 1);
  const std::int64_t t2 = track("Night Songs", "Two", "Low Tide", 1, 2);
  const std::int64_t t3 = track("Night Songs", "Elsewhere", "Other Band", 1, 1);
  const std::int64_t day = track("Day Songs", "Sun", "Low Tide", 1, 1);
  // Both albums start with art of their own, so the test can tell replaced art from art that was
  // left alone.
  ASSERT_TRUE(db::set_album_art(*app_.state->library.lock(), id, "/old/cover.png"));
  ASSERT_TRUE(db::set_album_art(*app_.state->library.lock(), other, "/old/day.png"));

  found_group();
  // The length is given because the fourth byte is NUL: built from the bare literal, the string
  // would end after three bytes and the test would no longer cover binary content.
  const std::string image("\xFF\xD8\xFF\x00\x01not really a jpeg\n\r\x00", 23);
  serve_cover(200, image);
  Answer a = lookup(id);
  ASSERT_TRUE(a.ok) << a.text;
  // Its title and its artist: the namesake album by another band keeps its tracks' art.
  EXPECT_EQ(a.json(), "applied art to 2 tracks");

  const fs::path file = cover_file(id);
  EXPECT_EQ(read_file(file), image);
  EXPECT_EQ(album_art(id), file.string());
  for (std::int64_t t : {t1, t2}) EXPECT_EQ(app_.track(t).art_path, file.string());
  EXPECT_EQ(app_.track(t3).art_path, std::nullopt);
  EXPECT_EQ(app_.track(day).art_path, "/old/day.png");
  EXPECT_EQ(album_art(other), "/old/day.png");
  // Exactly one change event with a null payload, although two tracks were updated.
  EXPECT_EQ(app_.shell->raw("library://changed"), std::vector<std::string>{"null"});

  // Again, through a redirect: the file is overwritten, the final response counts.
  caa_.get(kCoverPath, [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/images/big.jpg", 302);
  });
  // The second cover is a PNG behind a .jpg address, yet it lands in the same file as the first.
  // Neither the address nor the image type changes the file's name.
  serve(caa_, "/images/big.jpg", 200, kPng);
  a = lookup(id);
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(read_file(file), kPng);
  EXPECT_EQ(library_events(), 2u);
}

TEST_F(MusicBrainz, LookupFailuresWriteNothing) {
  const std::int64_t id = small_album("Night Songs", "Low Tide");
  // Earlier art is set so that a failure which cleared the column would show up as well as one
  // which replaced it.
  ASSERT_TRUE(db::set_album_art(*app_.state->library.lock(), id, "/old/cover.png"));
  std::vector<Failure> cases = cover_failures();
  std::ranges::move(group_failures(), std::back_inserter(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Server answers stay in place from one case to the next, so each step must arrange everything
    // its case depends on. The request log is cleared afterwards because the expected counts are
    // per case.
    c.arrange();
    caa_.clear_requests();
    Answer a = lookup(id);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(cv::test::reads_as(a.json().get<std::string>(), c.error));
    EXPECT_EQ(caa_.request_count(), c.requests);
    // Not even the folder for covers may be created. As it is never removed between cases, one
    // wrong write would also fail the cases after it.
    EXPECT_FALSE(fs::exists(cover_file(id).parent_path()));
    EXPECT_EQ(album_art(id), "/old/cover.png");
  }
  EXPECT_EQ(library_events(), 0u);
}

TEST_F(MusicBrainz, IdsOfAnyOtherFormThanAUuidAreNoMatch) {
  const std::int64_t id = small_album("Night Songs", "Low Tide");
  // A UUID has 36 characters: hexadecimal digits grouped 8-4-4-4-12 by hyphens. Some entries have
  // the right length and fail otherwise: one ends in g, another has 32 digits with its four
  // hyphens at the end. Those that begin with kRel show that a valid prefix is not enough, since
  // the rest would alter the request's path or query.
  const std::string ids[] = {
      "rel-1",         "../../../other/path",    kRel + "/../x",
      kRel + "?inc=x", kRel.substr(0, 35) + "g", "3f1c2a9e5b7d4e8f9a0b1c2d3e4f5a6b----",
      kRel + "0",
  };
  for (const std::string& bad : ids) {
    SCOPED_TRACE(bad);
    mb_.clear_requests();
    caa_.clear_requests();
    // The bad id goes into both search answers, because match takes its id from the release search
    // and lookup from the release-group search.
    found(bad);
    found_group(bad);
    EXPECT_EQ(match(id).json(), "no matching release on MusicBrainz");
    EXPECT_EQ(lookup(id).json(), "no matching release on MusicBrainz");
    // Only the two searches went out.
    EXPECT_EQ(mb_.request_count(), 2u);
    EXPECT_EQ(caa_.request_count(), 0u);
  }
  // Upper-case hexadecimal is the same form.
  std::string upper = kRel;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  found(upper);
  serve_release({{"title", "x"}});
  EXPECT_TRUE(match(id).ok);
  // The id goes into the path as received, without being folded to lower case.
  EXPECT_EQ(mb_.requests().back().target,
            "/ws/2/release/" + upper + "?inc=recordings%2Bartist-credits&fmt=json");
}

TEST_F(MusicBrainz, ACoverOfExactly20MiBIsKept) {
  const std::int64_t id = small_album("Night Songs", "Low Tide");
  found_group();
  // Exactly 20,971,520 bytes, the largest size accepted. Together with the case one byte larger in
  // cover_failures this pins the limit from both sides.
  const std::string big = kPng + std::string((20u << 20) - kPng.size(), 'x');
  serve_cover(200, big);
  Answer a = lookup(id);
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(fs::file_size(cover_file(id)), big.size());
}

TEST_F(MusicBrainz, AFileThatCannotBeWrittenAnswersTheSystemsText) {
  const std::int64_t id = small_album("Night Songs", "Low Tide");
  found_group();
  serve_cover(200, kJpeg);
  // A file where the artwork folder should be.
  cv::test::write_file(app_.home / "data" / "Corvane" / "artwork", "in the way");
  Answer a = lookup(id);
  EXPECT_FALSE(a.ok);
  std::error_code ec;
  // Repeating the failing call yields the operating system's own message for comparison, so the
  // test holds no text that differs between platforms. The assertion on ec makes sure that the
  // folder really is blocked.
  fs::create_directories(app_.home / "data" / "Corvane" / "artwork", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(a.json(), ec.message());
  EXPECT_EQ(album_art(id), std::nullopt);
  EXPECT_EQ(library_events(), 0u);
}

TEST_F(MusicBrainz, AFailedArtUpdateKeepsTheWrittenFile) {
  const std::int64_t id = small_album("Night Songs", "Low Tide");
  found_group();
  serve_cover(200, kJpeg);
  // The trigger makes SQLite refuse a change of art_path, so the failure comes after the cover has
  // been downloaded and written. The file then stays on disk, but no change event is sent, and the
  // answer does not show the trigger's own text.
  app_.sql(
      "CREATE TRIGGER refuse_art BEFORE UPDATE OF art_path ON tracks "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  Answer a = lookup(id);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json(), "updating album art");
  EXPECT_EQ(read_file(cover_file(id)), kJpeg);
  EXPECT_EQ(library_events(), 0u);
}

}  // namespace
}  // namespace corvane
