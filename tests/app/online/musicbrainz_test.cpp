// mb_match_album and mb_lookup_album through invoke_router against a fake MusicBrainz and
// a fake Cover Art Archive on 127.0.0.1, with a real library.db and data folder.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cv/core/db/albums.hpp"
#include "fakes/fake_http.hpp"
#include "player_app.hpp"
#include "support/temp_dir.hpp"
#include "support/text_match.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using cv::test::FakeHttpServer;
using Json = nlohmann::json;
using test::Answer;

constexpr const char* kReleasePath = "/ws/2/release";
constexpr const char* kLookupPath = "/ws/2/release/[^/]*";
constexpr const char* kGroupPath = "/ws/2/release-group";
constexpr const char* kCoverPath = "/release-group/[^/]*/front-500";
// Ids in the form MusicBrainz gives them; only such ids reach a request path.
const std::string kRel = "3f1c2a9e-5b7d-4e8f-9a0b-1c2d3e4f5a6b";
const std::string kGroup = "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d";
// The first bytes of a JPEG and of a PNG: enough for the cover check.
const std::string kJpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
const std::string kPng("\x89PNG\r\n\x1A\n\x00\x00", 10);

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MusicBrainz : public ::testing::Test {
 protected:
  MusicBrainz() {
    point_musicbrainz_at(mb_.base_url());
    point_coverart_at(caa_.base_url());
  }
  ~MusicBrainz() override {
    unsetenv("CORVANE_MUSICBRAINZ_URL");
    unsetenv("CORVANE_COVERART_URL");
  }

  static void point_musicbrainz_at(const std::string& base) {
    setenv("CORVANE_MUSICBRAINZ_URL", base.c_str(), 1);
  }
  static void point_coverart_at(const std::string& base) {
    setenv("CORVANE_COVERART_URL", base.c_str(), 1);
  }

  std::int64_t album(const std::string& title, std::optional<std::string> artist = {}) {
    auto id = db::get_or_create_album(*app_.state->library.lock(), title, artist);
    EXPECT_TRUE(id) << id.error().chain();
    return *id;
  }

  // A row without a file: matching reads only the row, the cover lookup not even that.
  std::int64_t track(const std::string& album, const std::string& title,
                     std::optional<std::string> artist, std::optional<std::uint32_t> disc,
                     std::optional<std::uint32_t> number) {
    db::NewTrack t;
    t.path = "/music/" + std::to_string(++rows_) + ".flac";
    t.title = title;
    t.album = album;
    t.artist = std::move(artist);
    t.disc_no = disc;
    t.track_no = number;
    t.format = "FLAC";
    auto id = db::upsert_track(*app_.state->library.lock(), t);
    EXPECT_TRUE(id) << id.error().chain();
    return *id;
  }

  // An album with one track, enough for the requests to go out.
  std::int64_t small_album(const std::string& title, std::optional<std::string> artist = {}) {
    const std::int64_t id = album(title, artist);
    track(title, "One", artist, 1, 1);
    return id;
  }

  static void serve(FakeHttpServer& server, const std::string& path, int status, std::string body) {
    server.get(path, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  // Headers and a status, then a body that breaks off.
  static void cut_short(FakeHttpServer& server, const std::string& path, int status) {
    server.get(path, [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("{\"rel", 5);
        return false;
      });
    });
  }
  static void redirect(FakeHttpServer& server, const std::string& path, const std::string& to) {
    server.get(
        path, [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, 302); });
  }

  void serve_search(const Json& body) { serve(mb_, kReleasePath, 200, body.dump()); }
  void serve_release(const Json& body) { serve(mb_, kLookupPath, 200, body.dump()); }
  void serve_groups(const Json& body) { serve(mb_, kGroupPath, 200, body.dump()); }
  void serve_cover(int status, std::string body) {
    serve(caa_, kCoverPath, status, std::move(body));
  }
  void found(const std::string& release_id = kRel) {
    serve_search({{"releases", {{{"id", release_id}, {"score", 100}}}}});
  }
  void found_group(const std::string& group_id = kGroup) {
    serve_groups({{"release-groups", {{{"id", group_id}}}}});
  }

  Answer match(std::int64_t id) {
    return app_.call("mb_match_album", Json{{"albumId", id}}.dump());
  }
  Answer lookup(std::int64_t id) {
    return app_.call("mb_lookup_album", Json{{"albumId", id}}.dump());
  }

  std::optional<std::string> album_art(std::int64_t id) {
    auto albums = db::fetch_albums(*app_.state->library.lock());
    EXPECT_TRUE(albums);
    for (const db::Album& a : *albums)
      if (a.id == id) return a.art_path;
    ADD_FAILURE() << "no album " << id;
    return std::nullopt;
  }
  fs::path cover_file(std::int64_t id) const {
    return app_.home / "data" / "Corvane" / "artwork" / ("album_" + std::to_string(id) + ".jpg");
  }
  std::size_t library_events() const { return app_.shell->raw("library://changed").size(); }

  test::PlayerApp app_;
  FakeHttpServer mb_;
  FakeHttpServer caa_;
  int rows_ = 0;
};

TEST_F(MusicBrainz, QueriesAreFormEncodedAndEveryRequestNamesTheProduct) {
  serve_search({{"releases", {{{"id", kRel}}}}});
  serve_release({{"title", "x"}});
  found_group();
  serve_cover(200, kJpeg);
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
    sent.push_back(covers[0]);
    for (const auto& r : sent) {
      EXPECT_EQ(r.method, "GET");
      const std::string agent = r.header("User-Agent");
      EXPECT_TRUE(agent.starts_with("Corvane/0.1 (") && agent.ends_with(")") && agent.size() > 14)
          << agent;
    }
  }
}

TEST_F(MusicBrainz, MatchPairsTracksByDiscAndPositionAndListsTheDifferences) {
  const std::int64_t id = album("Night Songs", "Low Tide");
  // In the order the album's tracks are read: no disc first, then by disc and number.
  track("Night Songs", "Hidden", "Low Tide", std::nullopt, std::nullopt);
  track("Night Songs", "Intro", "Low Tide", std::nullopt, 1);
  const std::int64_t end = track("Night Songs", "the end", "Low Tide", 0, 2);
  const std::int64_t harbour = track("Night Songs", "Harbour", std::nullopt, 1, 3);
  track("Night Songs", "Lost", "Low Tide", 1, 9);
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
  EXPECT_EQ(mb_.request_count(), 2u);
}

TEST_F(MusicBrainz, ChangesCompareExactText) {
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
    EXPECT_EQ(ch["suggested_artist"], r["release_artist"]);
  }
}

TEST_F(MusicBrainz, ReleaseFieldsAndOddShapesCountAsAbsent) {
  const struct {
    const char* label;
    Json release;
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
    EXPECT_EQ(r["matched_tracks"], 0);
    EXPECT_EQ(r["total_tracks"], 1);
  }
}

TEST_F(MusicBrainz, TrackPositionsAndMediaOfEveryShapeTakeTheirPlace) {
  const std::int64_t id = album("Odd");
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
  const Json r = a.json();
  EXPECT_EQ(r["matched_tracks"], 3);
  ASSERT_EQ(r["changes"].size(), 3u);
  EXPECT_EQ(r["changes"][0]["track_id"], unnumbered);
  EXPECT_EQ(r["changes"][0]["suggested_title"], "");
  EXPECT_EQ(r["changes"][1]["track_id"], second);
  EXPECT_EQ(r["changes"][1]["suggested_title"], "Wrapped");
  EXPECT_EQ(r["changes"][2]["track_id"], fifth);
  EXPECT_EQ(r["changes"][2]["suggested_title"], "");
}

TEST_F(MusicBrainz, AnAlbumThatCannotBeMatchedNeverReachesTheService) {
  const std::int64_t empty = album("Empty", "Nobody");
  const std::int64_t namesake_only = album("Shared", "Nobody");
  album("Shared", "Somebody");
  track("Shared", "Theirs", "Somebody", 1, 1);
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
  EXPECT_EQ(mb_.request_count(), 0u);
  EXPECT_EQ(caa_.request_count(), 0u);
}

TEST_F(MusicBrainz, MatchFailuresAnswerTheirTextsAndStopThere) {
  const std::int64_t id = small_album("Night Songs", "Low Tide");
  const struct {
    const char* label;
    std::function<void()> arrange;
    std::string error;
    std::size_t requests;
  } cases[] = {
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
         serve_search({{"releases", {{{"title", "x"}}, {{"id", "b"}}}}});
       },
       "no matching release on MusicBrainz", 1},
      {"id not a text",
       [&] {
         serve_search({{"releases", {{{"id", 5}}}}});
       },
       "no matching release on MusicBrainz", 1},
      {"not an object",
       [&] {
         serve_search(Json::array({{{"id", kRel}}}));
       },
       "no matching release on MusicBrainz", 1},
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
         redirect(mb_, kLookupPath, "/ws/2/release/" + kRel);
       },
       "musicbrainz release request failed: error following redirect (…) — MusicBrainz could not "
       "be reached: check your internet connection and try again",
       12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    mb_.clear_requests();
    Answer a = match(id);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(cv::test::reads_as(a.json().get<std::string>(), c.error));
    EXPECT_EQ(mb_.request_count(), c.requests);
  }
  EXPECT_EQ(caa_.request_count(), 0u);
}

// Which service and what to do; never the request's URL with its percent-encoded query.
TEST_F(MusicBrainz, NoResponseSaysWhichServiceAndWhatToDo) {
  const std::int64_t id = small_album("Night Songs");
  std::string closed;
  {
    FakeHttpServer gone;
    closed = gone.base_url();
  }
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
  expect_unreachable(lookup(id), mb_unreachable);

  point_musicbrainz_at(mb_.base_url());
  found_group();
  point_coverart_at(closed);
  expect_unreachable(lookup(id),
                     "cover art request failed: error sending request (…) — the Cover Art Archive "
                     "could not be reached: check your internet connection and try again");
  EXPECT_FALSE(fs::exists(cover_file(id)));

  point_musicbrainz_at("http://[::1");
  EXPECT_TRUE(cv::test::reads_as(match(id).json().get<std::string>(),
                                 "musicbrainz request failed: builder error (…) — the request to "
                                 "MusicBrainz could not be made: check its address"));
}

TEST_F(MusicBrainz, LookupStoresTheCoverAsServedAndSetsTheArtOfTheAlbumsOwnTracks) {
  const std::int64_t id = album("Night Songs", "Low Tide");
  album("Night Songs", "Other Band");
  const std::int64_t other = album("Day Songs", "Low Tide");
  const std::int64_t t1 = track("Night Songs", "One", "Low Tide", 1, 1);
  const std::int64_t t2 = track("Night Songs", "Two", "Low Tide", 1, 2);
  const std::int64_t t3 = track("Night Songs", "Elsewhere", "Other Band", 1, 1);
  const std::int64_t day = track("Day Songs", "Sun", "Low Tide", 1, 1);
  ASSERT_TRUE(db::set_album_art(*app_.state->library.lock(), id, "/old/cover.png"));
  ASSERT_TRUE(db::set_album_art(*app_.state->library.lock(), other, "/old/day.png"));

  found_group();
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
  EXPECT_EQ(app_.shell->raw("library://changed"), std::vector<std::string>{"null"});

  // Again, through a redirect: the file is overwritten, the final response counts.
  caa_.get(kCoverPath, [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/images/big.jpg", 302);
  });
  serve(caa_, "/images/big.jpg", 200, kPng);
  a = lookup(id);
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(read_file(file), kPng);
  EXPECT_EQ(library_events(), 2u);
}

TEST_F(MusicBrainz, LookupFailuresWriteNothing) {
  const std::int64_t id = small_album("Night Songs", "Low Tide");
  ASSERT_TRUE(db::set_album_art(*app_.state->library.lock(), id, "/old/cover.png"));
  const struct {
    const char* label;
    std::function<void()> arrange;
    std::string error;
    std::size_t covers_asked;
  } cases[] = {
      {"cover 404",
       [&] {
         found_group();
         serve_cover(404, "not here");
       },
       "no cover art on the Cover Art Archive (status 404 Not Found)", 1},
      {"cover 599",
       [&] {
         found_group();
         serve_cover(599, "");
       },
       "no cover art on the Cover Art Archive (status 599 <unknown status code>) — the Cover Art "
       "Archive has a problem of its own: try again later",
       1},
      {"cover 500 cut short",
       [&] {
         found_group();
         cut_short(caa_, kCoverPath, 500);
       },
       "no cover art on the Cover Art Archive (status 500 Internal Server Error) — the Cover Art "
       "Archive has a problem of its own: try again later",
       1},
      {"cover redirected to a 404",
       [&] {
         found_group();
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
         redirect(caa_, kCoverPath, "/release-group/" + kGroup + "/front-500");
       },
       "cover art request failed: error following redirect (…) — the Cover Art Archive could not "
       "be reached: check your internet connection and try again",
       11},
      {"cover not an image",
       [&] {
         found_group();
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
         serve_cover(200, "\xFF\xD8");
       },
       "cover art is not an image", 1},
      {"cover past 20 MiB",
       [&] {
         found_group();
         serve_cover(200, kJpeg + std::string((20u << 20) - kJpeg.size() + 1, 'x'));
       },
       "cover art is not an image", 1},
      {"no groups",
       [&] {
         serve_groups({{"release-groups", Json::array()}});
       },
       "no matching release on MusicBrainz", 0},
      {"releases, not groups",
       [&] {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    caa_.clear_requests();
    Answer a = lookup(id);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(cv::test::reads_as(a.json().get<std::string>(), c.error));
    EXPECT_EQ(caa_.request_count(), c.covers_asked);
    EXPECT_FALSE(fs::exists(cover_file(id).parent_path()));
    EXPECT_EQ(album_art(id), "/old/cover.png");
  }
  EXPECT_EQ(library_events(), 0u);
}

TEST_F(MusicBrainz, IdsOfAnyOtherFormThanAUuidAreNoMatch) {
  const std::int64_t id = small_album("Night Songs", "Low Tide");
  const std::string ids[] = {
      "rel-1",         "../../../other/path",    kRel + "/../x",
      kRel + "?inc=x", kRel.substr(0, 35) + "g", "3f1c2a9e5b7d4e8f9a0b1c2d3e4f5a6b----",
      kRel + "0",
  };
  for (const std::string& bad : ids) {
    SCOPED_TRACE(bad);
    mb_.clear_requests();
    caa_.clear_requests();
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
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  found(upper);
  serve_release({{"title", "x"}});
  EXPECT_TRUE(match(id).ok);
  EXPECT_EQ(mb_.requests().back().target,
            "/ws/2/release/" + upper + "?inc=recordings%2Bartist-credits&fmt=json");
}

TEST_F(MusicBrainz, ACoverOfExactly20MiBIsKept) {
  const std::int64_t id = small_album("Night Songs", "Low Tide");
  found_group();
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
