// mb_match_album through invoke_router against a fake MusicBrainz on 127.0.0.1, with a real
// library.db: the requests, the pairing of tracks, the differences and the failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "musicbrainz_fixture.hpp"
#include "support/text_match.hpp"

namespace corvane::musicbrainz_fixture {

// Cases in which the release search itself fails or yields no usable id. The count is of requests
// to the MusicBrainz server: 1 means that the release was never asked for. The redirect loop
// reaches 11, the first request plus ten followed redirects.
std::vector<MusicBrainz::Failure> MusicBrainz::search_failures() {
  return {
      {"search 404", [&] { serve(mb_, kReleasePath, 404, "{}"); },
       "musicbrainz returned HTTP status client error (404 Not Found) — MusicBrainz has no such "
       "entry",
       1},
      {"search 503", [&] { serve(mb_, kReleasePath, 503, "{}"); },
       "musicbrainz returned HTTP status server error (503 Service Unavailable) — MusicBrainz is "
       "busy: try again in a few minutes",
       1},
      {"search 429", [&] { serve(mb_, kReleasePath, 429, "{}"); },
       "musicbrainz returned HTTP status client error (429 Too Many Requests) — MusicBrainz is "
       "busy: try again in a few minutes",
       1},
      {"search 404 cut short", [&] { cut_short(mb_, kReleasePath, 404); },
       "musicbrainz returned HTTP status client error (404 Not Found) — MusicBrainz has no such "
       "entry",
       1},
      {"search not JSON", [&] { serve(mb_, kReleasePath, 200, "<html>busy</html>"); },
       "invalid musicbrainz response: error decoding response body — MusicBrainz's answer could "
       "not be read: try again later",
       1},
      {"search cut short", [&] { cut_short(mb_, kReleasePath, 200); },
       "invalid musicbrainz response: request or response body error (…) — MusicBrainz's answer "
       "broke off: try again",
       1},
      {"search redirect loop", [&] { redirect(mb_, kReleasePath, "/ws/2/release?again"); },
       "musicbrainz request failed: error following redirect (…) — MusicBrainz could not be "
       "reached: check your internet connection and try again",
       11},
      {"no results",
       [&] {
         serve_search({{"releases", Json::array()}});
       },
       "no matching release on MusicBrainz", 1},
      {"first without id",
       [&] {
         // The first result has no id, and the b of the second does not have the form of a UUID,
         // so nothing here can be looked up.
         serve_search({{"releases", {{{"title", "x"}}, {{"id", "b"}}}}});
       },
       "no matching release on MusicBrainz", 1},
      {"id not a text",
       [&] {
         // A number is not converted to text: an id of any type but string counts as absent.
         serve_search({{"releases", {{{"id", 5}}}}});
       },
       "no matching release on MusicBrainz", 1},
      {"not an object",
       [&] {
         // The id is a good one, but the top level is an array, so there is no releases member to
         // find it in.
         serve_search(Json::array({{{"id", kRel}}}));
       },
       "no matching release on MusicBrainz", 1},
  };
}

// Cases in which the search succeeds and the request for the release fails. The count therefore
// includes the search: 2 for a plain failure, and 1 + 11 = 12 for the redirect loop. Each step
// calls found() first, since the search cases that run earlier leave a failing search answer
// behind.
std::vector<MusicBrainz::Failure> MusicBrainz::release_failures() {
  return {
      {"release 404",
       [&] {
         found();
         serve(mb_, kLookupPath, 404, "{}");
       },
       "musicbrainz release returned HTTP status client error (404 Not Found) — MusicBrainz has "
       "no such entry",
       2},
      {"release 500",
       [&] {
         found();
         serve(mb_, kLookupPath, 500, "{}");
       },
       "musicbrainz release returned HTTP status server error (500 Internal Server Error) — "
       "MusicBrainz has a problem of its own: try again later",
       2},
      {"release not JSON",
       [&] {
         found();
         // An empty body with status 200 is not valid JSON, so it is reported as unreadable and
         // not as an empty release.
         serve(mb_, kLookupPath, 200, "");
       },
       "invalid musicbrainz release: error decoding response body — MusicBrainz's answer could "
       "not be read: try again later",
       2},
      {"release cut short",
       [&] {
         found();
         cut_short(mb_, kLookupPath, 200);
       },
       "invalid musicbrainz release: request or response body error (…) — MusicBrainz's answer "
       "broke off: try again",
       2},
      {"release redirect loop",
       [&] {
         found();
         // The target is the release's own path, so every followed redirect meets the same answer
         // until the client gives up.
         redirect(mb_, kLookupPath, "/ws/2/release/" + kRel);
       },
       "musicbrainz release request failed: error following redirect (…) — MusicBrainz could not "
       "be reached: check your internet connection and try again",
       12},
  };
}

}  // namespace corvane::musicbrainz_fixture

namespace corvane {
namespace {

using namespace musicbrainz_fixture;

TEST_F(MusicBrainz, QueriesAreFormEncodedAndEveryRequestNamesTheProduct) {
  // These answers stay the same for all cases. Only the album in the library changes, so
  // differences between the requests come from its title and artist.
  serve_search({{"releases", {{{"id", kRel}}}}});
  serve_release({{"title", "x"}});
  found_group();
  serve_cover(200, kJpeg);
  // Two layers of escaping are checked. First, search syntax characters get a backslash, then the
  // whole query is form encoded, with a space as + and UTF-8 byte by byte. For x-y._z only the
  // hyphen is escaped, which gives x%5C-y._z. An album without an artist still sends the artist
  // clause, with an empty phrase.
  const struct {
    std::string title;
    std::optional<std::string> artist;
    std::string query;  // the encoded value of query=
  } cases[] = {
      {"Night Songs", "Low Tide", "release%3A%22Night+Songs%22+AND+artist%3A%22Low+Tide%22"},
      {"Quiet", std::nullopt, "release%3A%22Quiet%22+AND+artist%3A%22%22"},
      // Characters of the search syntax get a backslash (%5C): a quote cannot end the phrase.
      {"Say \"Hi\"", "A*B", "release%3A%22Say+%5C%22Hi%5C%22%22+AND+artist%3A%22A%5C*B%22"},
      {"Caf\xC3\xA9~/&+", "x-y._z",
       "release%3A%22Caf%C3%A9%5C%7E%5C%2F%5C%26%5C%2B%22+AND+artist%3A%22x%5C-y._z%22"},
      {"a\\\" OR artist:\"*", "(b)!{c}[d]^?:|",
       "release%3A%22a%5C%5C%5C%22+OR+artist%5C%3A%5C%22%5C*%22+AND+artist%3A%22%5C%28b%5C%29%5C%"
       "21%5C%7Bc%5C%7D%5C%5Bd%5C%5D%5C%5E%5C%3F%5C%3A%5C%7C%22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::int64_t id = small_album(c.title, c.artist);
    mb_.clear_requests();
    caa_.clear_requests();
    // One match and one lookup make four requests in a fixed order: release search, release,
    // release-group search, then the cover from the other server.
    ASSERT_TRUE(match(id).ok);
    ASSERT_TRUE(lookup(id).ok);

    auto sent = mb_.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].target, "/ws/2/release?query=" + c.query + "&fmt=json&limit=5");
    EXPECT_EQ(sent[1].target,
              "/ws/2/release/" + kRel + "?inc=recordings%2Bartist-credits&fmt=json");
    EXPECT_EQ(sent[2].target, "/ws/2/release-group?query=" + c.query + "&fmt=json&limit=3");
    auto covers = caa_.requests();
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_EQ(covers[0].target, "/release-group/" + kGroup + "/front-500");
    // The cover request joins the list so that the method and User-Agent checks below cover both
    // services.
    sent.push_back(covers[0]);
    for (const auto& r : sent) {
      EXPECT_EQ(r.method, "GET");
      const std::string agent = r.header("User-Agent");
      // The prefix has 13 characters and the closing bracket makes 14, so a length above 14 proves
      // that there is something between the brackets.
      EXPECT_TRUE(agent.starts_with("Corvane/0.1 (") && agent.ends_with(")") && agent.size() > 14)
          << agent;
    }
  }
}

TEST_F(MusicBrainz, MatchPairsTracksByDiscAndPositionAndListsTheDifferences) {
  // The eight tracks each test one pairing rule, and six of them find a partner. Hidden has no
  // number and pairs with the entry that has no position, Intro has no disc and counts as disc 1.
  // These two and Dusk agree with the release, so they raise the matched count without appearing
  // among the changes.
  const std::int64_t id = album("Night Songs", "Low Tide");
  // In the order the album's tracks are read: no disc first, then by disc and number.
  track("Night Songs", "Hidden", "Low Tide", std::nullopt, std::nullopt);
  track("Night Songs", "Intro", "Low Tide", std::nullopt, 1);
  // Disc 0 is treated as disc 1, so this pairs with The End and differs by letter case.
  const std::int64_t end = track("Night Songs", "the end", "Low Tide", 0, 2);
  // The release has two entries at position 3, and the first one wins. The titles agree, so the
  // missing local artist is the only difference; it is reported as empty text.
  const std::int64_t harbour = track("Night Songs", "Harbour", std::nullopt, 1, 3);
  // Disc 1 has no position 9, so this track counts in the total only. Bonus below is left out
  // likewise, because there is no third medium.
  track("Night Songs", "Lost", "Low Tide", 1, 9);
  // The second medium has an artist credit of its own, which takes precedence over the release's.
  // Guest is therefore suggested here, while Dusk already has that artist and needs no change.
  const std::int64_t dawn = track("Night Songs", "Dawn", "Low Tide", 2, 1);
  track("Night Songs", "Dusk", "Guest", 2, 2);
  track("Night Songs", "Bonus", "Low Tide", 3, 1);

  found();
  // Disc 1 is the first medium whatever its position member says; medium 2 credits Guest.
  serve_release(Json::parse(R"js({
    "title": "Night Songs",
    "date": "1997-05-21",
    "artist-credit": [{"name": "Low Tide"}],
    "media": [
      {"position": 2, "tracks": [
        {"position": 1, "title": "Intro"},
        {"position": 2, "title": "The End"},
        {"position": 3, "title": "Harbour"},
        {"position": 3, "title": "Harbour (alt)"},
        {"title": "Hidden"}
      ]},
      {"position": 1, "artist-credit": [{"name": "Guest"}], "tracks": [
        {"position": 1, "title": "Dawn"},
        {"position": 2, "title": "Dusk"}
      ]}
    ]
  })js"));
  Answer a = match(id);
  ASSERT_TRUE(a.ok) << a.text;
  // Builds the expected text of one change by hand. The answer is compared as raw text, since
  // comparing parsed JSON would not notice a different key order or added spaces.
  auto make = [](std::int64_t track_id, const char* lt, const char* st, const char* la,
                 const char* sa) {
    return fmt::format(R"({{"track_id":{},"local_title":"{}","suggested_title":"{}",)"
                       R"("local_artist":"{}","suggested_artist":"{}"}})",
                       track_id, lt, st, la, sa);
  };
  // Compact, keys in declaration order; 6 of 8 tracks paired.
  EXPECT_EQ(a.text, R"({"release_title":"Night Songs","release_artist":"Low Tide",)"
                    R"("release_year":"1997","changes":[)" +
                        make(end, "the end", "The End", "Low Tide", "Low Tide") + "," +
                        make(harbour, "Harbour", "Harbour", "", "Low Tide") + "," +
                        make(dawn, "Dawn", "Dawn", "Low Tide", "Guest") +
                        R"(],"matched_tracks":6,"total_tracks":8})");
  // The search and the release: one match needs no further request, however many tracks the album
  // has.
  EXPECT_EQ(mb_.request_count(), 2u);
}

TEST_F(MusicBrainz, ChangesCompareExactText) {
  // Differences are found by comparing bytes, with no trimming, case folding or Unicode
  // normalisation. In the last case é is one code point (C3 A9) locally and e plus a combining
  // accent (65 CC 81) in the release: alike on screen, but still a change. A missing local artist
  // compares as empty text, so it equals an empty credit.
  const struct {
    const char* label;
    std::string local_title;
    std::optional<std::string> local_artist;
    std::string release_title;
    Json credit;  // the release's artist-credit
    bool change;
  } cases[] = {
      {"same", "Dusk", "Low Tide", "Dusk", Json::parse(R"([{"name":"Low Tide"}])"), false},
      {"letter case", "the end", "Low Tide", "The End", Json::parse(R"([{"name":"Low Tide"}])"),
       true},
      {"trailing blank", "Dusk ", "Low Tide", "Dusk", Json::parse(R"([{"name":"Low Tide"}])"),
       true},
      {"artist case", "Dusk", "low tide", "Dusk", Json::parse(R"([{"name":"Low Tide"}])"), true},
      {"no artist, empty credit", "Dusk", std::nullopt, "Dusk", Json::array(), false},
      {"no artist, credited", "Dusk", std::nullopt, "Dusk", Json::parse(R"([{"name":"Low Tide"}])"),
       true},
      {"composed vs decomposed", "Caf\xC3\xA9", "X", "Cafe\xCC\x81",
       Json::parse(R"([{"name":"X"}])"), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The library lives on through the loop, so each case gets an album title of its own. With a
    // shared title, the tracks of earlier cases would join the album and upset the counts.
    const std::string title = "Album " + std::to_string(++n);
    const std::int64_t id = album(title);
    const std::int64_t t = track(title, c.local_title, c.local_artist, 1, 1);
    found();
    serve_release({{"title", title},
                   {"artist-credit", c.credit},
                   {"media", {{{"tracks", {{{"position", 1}, {"title", c.release_title}}}}}}}});
    Answer a = match(id);
    ASSERT_TRUE(a.ok) << a.text;
    const Json r = a.json();
    // The track is paired in every case, so an empty list of changes means that the texts are
    // equal and not that no partner was found.
    EXPECT_EQ(r["matched_tracks"], 1);
    EXPECT_EQ(r["total_tracks"], 1);
    if (!c.change) {
      EXPECT_EQ(r["changes"], Json::array());
      continue;
    }
    ASSERT_EQ(r["changes"].size(), 1u);
    const Json& ch = r["changes"][0];
    EXPECT_EQ(ch["track_id"], t);
    EXPECT_EQ(ch["local_title"], c.local_title);
    EXPECT_EQ(ch["suggested_title"], c.release_title);
    EXPECT_EQ(ch["local_artist"], c.local_artist.value_or(""));
    // The medium carries no credit here, so the suggestion falls back to the artist of the
    // release.
    EXPECT_EQ(ch["suggested_artist"], r["release_artist"]);
  }
}

TEST_F(MusicBrainz, ReleaseFieldsAndOddShapesCountAsAbsent) {
  // The year is the first four characters of a text date, or fewer if the date is shorter. An
  // empty date gives empty text, whereas a missing or non-text date gives null. The accented case
  // needs seven bytes for its four characters, so cutting at four bytes would split it in the
  // middle. Credit names are joined without a separator, A and B giving AB.
  const struct {
    const char* label;
    Json release;
    // Title and artist fall back to empty text when absent or of the wrong type; only the year can
    // be null.
    Json title, artist, year;
  } cases[] = {
      {"full date", {{"title", "T"}, {"date", "1997-05-21"}}, "T", "", "1997"},
      {"year only", {{"date", "1997"}}, "", "", "1997"},
      {"short date", {{"date", "19"}}, "", "", "19"},
      {"empty date", {{"date", ""}}, "", "", ""},
      {"no date", {{"title", "T"}}, "T", "", nullptr},
      {"date a number", {{"date", 1997}}, "", "", nullptr},
      {"four characters, not bytes",
       {{"date",
         "\xC3\x9C\xC3\xB1\xC3\xAF"
         "code"}},
       "",
       "",
       "\xC3\x9C\xC3\xB1\xC3\xAF"
       "c"},
      {"title a number",
       {{"title", 5}, {"artist-credit", {{{"name", "A"}}, {{"name", "B"}}}}},
       "",
       "AB",
       nullptr},
      {"not an object", Json::array({1, 2}), "", "", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::int64_t id = small_album("Shape " + std::to_string(++n));
    found();
    serve_release(c.release);
    Answer a = match(id);
    ASSERT_TRUE(a.ok) << a.text;
    const Json r = a.json();
    EXPECT_EQ(r["release_title"], c.title);
    EXPECT_EQ(r["release_artist"], c.artist);
    EXPECT_EQ(r["release_year"], c.year);
    EXPECT_EQ(r["changes"], Json::array());
    // None of these releases has any media, so the album's single track stays without a partner,
    // and that is still a successful answer.
    EXPECT_EQ(r["matched_tracks"], 0);
    EXPECT_EQ(r["total_tracks"], 1);
  }
}

TEST_F(MusicBrainz, TrackPositionsAndMediaOfEveryShapeTakeTheirPlace) {
  const std::int64_t id = album("Odd");
  // All three tracks are on disc 2, so they can pair only if the unusable first medium keeps its
  // place in the count. This one has no number and looks for position 0.
  const std::int64_t unnumbered = track("Odd", "A", std::nullopt, 2, std::nullopt);
  const std::int64_t second = track("Odd", "B", std::nullopt, 2, 2);
  const std::int64_t fifth = track("Odd", "C", std::nullopt, 2, 5);
  found();
  // Medium 1 is no object but still counts; the first entry at position 0 is no object.
  serve_release(Json::parse(R"({"media": ["junk", {"tracks": [
      "x",
      {"position": -1, "title": "Negative"},
      {"position": 2.0, "title": "Fraction"},
      {"position": 5e0, "title": "Exponent"},
      {"position": 4294967298, "title": "Wrapped"},
      {"position": 5, "title": 7}
    ]}]})"));
  Answer a = match(id);
  ASSERT_TRUE(a.ok) << a.text;
  // Positions written as 2.0 and 5e0 are not taken as 2 and 5, although they come first in the
  // list. 4294967298 is 2^32 + 2 and is reduced to 32 bits, so it becomes 2 and pairs with track
  // B. Track C gets the later entry with the integer 5, whose numeric title counts as empty.
  const Json r = a.json();
  EXPECT_EQ(r["matched_tracks"], 3);
  ASSERT_EQ(r["changes"].size(), 3u);
  EXPECT_EQ(r["changes"][0]["track_id"], unnumbered);
  // The partner is the plain string x at the head of the list: an entry that is no object has
  // position 0 and an empty title.
  EXPECT_EQ(r["changes"][0]["suggested_title"], "");
  EXPECT_EQ(r["changes"][1]["track_id"], second);
  EXPECT_EQ(r["changes"][1]["suggested_title"], "Wrapped");
  EXPECT_EQ(r["changes"][2]["track_id"], fifth);
  EXPECT_EQ(r["changes"][2]["suggested_title"], "");
}

TEST_F(MusicBrainz, AnAlbumThatCannotBeMatchedNeverReachesTheService) {
  // An album row without any tracks. It exists, so the answer has to differ from the one for an
  // unknown id.
  const std::int64_t empty = album("Empty", "Nobody");
  const std::int64_t namesake_only = album("Shared", "Nobody");
  album("Shared", "Somebody");
  track("Shared", "Theirs", "Somebody", 1, 1);
  // Each case must be refused from the arguments or the library alone. A missing albumId and one
  // of the wrong type give different texts, and the string 7 is not converted to a number.
  const struct {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"mb_match_album", {{"albumId", 999}}, "album not found"},
      {"mb_lookup_album", {{"albumId", 999}}, "album not found"},
      {"mb_match_album", {{"albumId", empty}}, "album has no tracks"},
      {"mb_lookup_album", {{"albumId", empty}}, "album has no tracks"},
      // Its title's only track belongs to another artist's album.
      {"mb_lookup_album", {{"albumId", namesake_only}}, "album has no tracks"},
      {"mb_match_album", Json::object(), "command mb_match_album missing required key albumId"},
      {"mb_lookup_album",
       {{"albumId", "7"}},
       "invalid args `albumId` for command `mb_lookup_album`: invalid type: string \"7\", "
       "expected i64"},
  };
  for (const auto& c : cases) {
    Answer a = app_.call(c.command, c.args.dump());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json(), c.error) << c.command << " " << c.args.dump();
  }
  // Checked once after the loop, as the logs are not cleared in between: a single request from any
  // of the cases would show.
  EXPECT_EQ(mb_.request_count(), 0u);
  EXPECT_EQ(caa_.request_count(), 0u);
}

TEST_F(MusicBrainz, MatchFailuresAnswerTheirTextsAndStopThere) {
  const std::int64_t id = small_album("Night Songs", "Low Tide");
  std::vector<Failure> cases = search_failures();
  // Search cases run first, then release cases. The request log is cleared for every case because
  // the expected counts are per case.
  std::ranges::move(release_failures(), std::back_inserter(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    mb_.clear_requests();
    Answer a = match(id);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(cv::test::reads_as(a.json().get<std::string>(), c.error));
    EXPECT_EQ(mb_.request_count(), c.requests);
  }
  // Matching never contacts the cover server, whatever MusicBrainz answers, so this total covers
  // all cases together.
  EXPECT_EQ(caa_.request_count(), 0u);
}

// Which service and what to do; never the request's URL with its percent-encoded query.
TEST_F(MusicBrainz, NoResponseSaysWhichServiceAndWhatToDo) {
  const std::int64_t id = small_album("Night Songs");
  std::string closed;
  {
    // The server lives only for this block. Its address is kept, which gives a well-formed URL
    // where nothing answers any more.
    FakeHttpServer gone;
    closed = gone.base_url();
  }
  // Besides the wording, this checks that neither the address nor any percent sign gets into the
  // text. Either one would mean that the request's URL had leaked into a message meant for the
  // user.
  auto expect_unreachable = [&](const Answer& a, const std::string& pattern) {
    const std::string text = a.json().get<std::string>();
    EXPECT_TRUE(cv::test::reads_as(text, pattern));
    EXPECT_EQ(text.find(closed), std::string::npos) << text;
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
  };
  const std::string mb_unreachable =
      "musicbrainz request failed: error sending request (…) — MusicBrainz could not be reached: "
      "check your internet connection and try again";
  point_musicbrainz_at(closed + "/");  // a trailing slash on the base is not doubled
  expect_unreachable(match(id), mb_unreachable);
  // Lookup fails at its own search with the same text as match. The cover server's wording appears
  // only once the search has succeeded, as arranged next.
  expect_unreachable(lookup(id), mb_unreachable);

  point_musicbrainz_at(mb_.base_url());
  found_group();
  // MusicBrainz answers again and only the cover server is gone, so the error must name the Cover
  // Art Archive.
  point_coverart_at(closed);
  expect_unreachable(lookup(id),
                     "cover art request failed: error sending request (…) — the Cover Art Archive "
                     "could not be reached: check your internet connection and try again");
  EXPECT_FALSE(fs::exists(cover_file(id)));

  // The closing bracket of the IPv6 address is missing, so the URL cannot be parsed and no request
  // is sent. The advice therefore points to the address and not to the internet connection.
  point_musicbrainz_at("http://[::1");
  EXPECT_TRUE(cv::test::reads_as(match(id).json().get<std::string>(),
                                 "musicbrainz request failed: builder error (…) — the request to "
                                 "MusicBrainz could not be made: check its address"));
}

}  // namespace
}  // namespace corvane
