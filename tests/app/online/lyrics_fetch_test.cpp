// lyrics_fetch through invoke_router against a fake LRCLIB on 127.0.0.1 and a real
// library.db; lyrics_get reads back what it stores.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fakes/fake_http.hpp"
#include "player_app.hpp"
#include "support/text_match.hpp"

namespace corvane {
namespace {

using cv::test::FakeHttpServer;
using Json = nlohmann::json;
using test::Answer;

// Joins the app to a fake lyrics service through an environment variable. The members are built
// before the constructor's body sets the variable, so the app has to read the address when it
// makes a request, not when it starts; tests that call point_at() halfway rely on the same thing.
// The variable belongs to the process, so the destructor clears it for whatever runs next.
class LyricsFetch : public ::testing::Test {
 protected:
  LyricsFetch() { point_at(server_.base_url()); }
  ~LyricsFetch() override { unsetenv("CORVANE_LRCLIB_URL"); }

  void point_at(const std::string& base) { setenv("CORVANE_LRCLIB_URL", base.c_str(), 1); }

  // A row without a file: the command only reads title and artist.
  std::int64_t add(const std::string& title, std::optional<std::string> artist = {}) {
    cv::core::db::NewTrack t;
    // The counter keeps the paths apart when a test adds the same title several times, so each
    // call makes a row of its own.
    t.path = "/music/" + title + std::to_string(++rows_) + ".flac";
    t.title = title;
    t.artist = std::move(artist);
    t.format = "FLAC";
    auto id = cv::core::db::upsert_track(*app_.state->library.lock(), t);
    // EXPECT and not ASSERT, because a fatal check cannot return from a function that has a
    // result.
    EXPECT_TRUE(id) << id.error().chain();
    return *id;
  }

  void store(std::int64_t id, const std::string& text) {
    ASSERT_TRUE(cv::core::db::set_lyrics(*app_.state->library.lock(), id, text));
  }

  // Every search answers with this status and body.
  void serve(int status, std::string body) {
    // The status and body are captured by value: the handler runs later, when serve() has long
    // returned. Calling serve() again gives the next search a new answer.
    server_.get("/api/search", [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }

  Answer fetch(std::int64_t id) { return app_.call("lyrics_fetch", Json{{"trackId", id}}.dump()); }
  // Reads through the lyrics_get command instead of the database, so the checks see what the app
  // itself would show.
  Json stored(std::int64_t id) {
    Answer a = app_.call("lyrics_get", Json{{"trackId", id}}.dump());
    EXPECT_TRUE(a.ok) << a.text;
    return a.json();
  }

  test::PlayerApp app_;
  FakeHttpServer server_;
  int rows_ = 0;
};

// Letters, digits and - . _ ~ go through unchanged and every other byte in these cases becomes
// %XX, with a space as %20 and not as a plus. A track without an artist still sends artist_name,
// with nothing after it.
TEST_F(LyricsFetch, SearchesByTitleAndArtistPercentEncoded) {
  // An empty list is a valid answer with no match, which is why each fetch below succeeds with
  // null.
  serve(200, "[]");
  const struct {
    std::string title;
    std::optional<std::string> artist;
    std::string query;
  } cases[] = {
      {"Night Songs", "Low Tide", "track_name=Night%20Songs&artist_name=Low%20Tide"},
      {"AC/DC Caf\xC3\xA9", "M\xC3\xB6tley",
       "track_name=AC%2FDC%20Caf%C3%A9&artist_name=M%C3%B6tley"},
      {"a-b.c_d~e", std::nullopt, "track_name=a-b.c_d~e&artist_name="},
      {"Rock & Roll? 100%", "x+y=z",
       "track_name=Rock%20%26%20Roll%3F%20100%25&artist_name=x%2By%3Dz"},
  };
  for (const auto& c : cases) {
    // The server is shared by all cases, so the log is emptied to make log[0] the request of this
    // one.
    server_.clear_requests();
    Answer a = fetch(add(c.title, c.artist));
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
    auto log = server_.requests();
    ASSERT_EQ(log.size(), 1u) << c.title;
    EXPECT_EQ(log[0].method, "GET");
    // Compares the target as it was sent, before any decoding, since the encoding is what is being
    // tested.
    EXPECT_EQ(log[0].target, "/api/search?" + c.query);
    EXPECT_EQ(log[0].header("User-Agent"), "");
  }
}

// The first result alone counts: its plainLyrics if that is a text and not empty, otherwise its
// syncedLyrics under the same condition. If neither is usable the answer is null, even when a
// second result has lyrics, and an answer of an unexpected shape is treated as no match, not as an
// error.
TEST_F(LyricsFetch, TakesTheFirstResultsPlainElseSyncedLyrics) {
  const std::string synced = "[00:01.00] la la\n[00:02.50] da da\n";
  const struct {
    const char* label;
    Json body;
    std::optional<std::string> answer;  // none: null, and the earlier lyrics stay
  } cases[] = {
      {"plain wins",
       Json::parse(R"([{"plainLyrics":"line one\nline two","syncedLyrics":"[00:01.00] x"}])"),
       "line one\nline two"},
      {"empty plain", Json::array({{{"plainLyrics", ""}, {"syncedLyrics", synced}}}), synced},
      {"null plain", Json::array({{{"plainLyrics", nullptr}, {"syncedLyrics", synced}}}), synced},
      {"plain not a text", Json::array({{{"plainLyrics", 5}, {"syncedLyrics", synced}}}), synced},
      {"both empty, second unread",
       Json::parse(R"([{"plainLyrics":null,"syncedLyrics":""},{"plainLyrics":"second"}])"),
       std::nullopt},
      {"no members", Json::parse(R"([{"id":1},{"plainLyrics":"second"}])"), std::nullopt},
      {"empty array", Json::array(), std::nullopt},
      {"first not an object", Json::parse(R"(["x",{"plainLyrics":"second"}])"), std::nullopt},
      {"not an array", Json::parse(R"({"plainLyrics":"x"})"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    serve(200, c.body.dump());
    const std::int64_t id = add("Song", "Band");
    // Something to lose: with lyrics already stored, the null cases can show that a search without
    // a result does not erase them.
    store(id, "earlier");
    Answer a = fetch(id);
    ASSERT_TRUE(a.ok) << a.text;
    if (c.answer) {
      EXPECT_EQ(a.json(), *c.answer);
      // The lyrics are stored as well as returned, in place of the earlier ones.
      EXPECT_EQ(stored(id), *c.answer);
    } else {
      EXPECT_EQ(a.text, "null");
      EXPECT_EQ(stored(id), "earlier");
    }
  }
}

TEST_F(LyricsFetch, FailuresAnswerTheirTextsAndKeepStoredLyrics) {
  // One track serves all cases, since no failure may change its lyrics.
  const std::int64_t id = add("Song", "Band");
  store(id, "earlier");
  auto cut_short = [this](int status) {
    server_.get("/api/search", [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      // Announces 64 bytes, writes 8 and then returns false, which makes the server drop the
      // connection in the middle of the body.
      res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("[{\"plain", 8);
        return false;
      });
    });
  };
  // The status is judged before the body: a 404 whose body breaks off gives the same text as a
  // whole one, and 503 fails although its "[]" could be read. The body matters under status 200,
  // where text that is not JSON and a broken connection give different errors.
  const struct {
    const char* label;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"404", [&] { serve(404, "{}"); },
       "LRCLIB returned 404 Not Found — LRCLIB has no such entry"},
      {"503", [&] { serve(503, "[]"); },
       "LRCLIB returned 503 Service Unavailable — LRCLIB is busy: try again in a few minutes"},
      {"599", [&] { serve(599, "[]"); },
       "LRCLIB returned 599 <unknown status code> — LRCLIB has a problem of its own: try again "
       "later"},
      {"html", [&] { serve(200, "<html>busy</html>"); },
       "invalid LRCLIB response: error decoding response body — LRCLIB's answer could not be "
       "read: try again later"},
      {"empty body", [&] { serve(200, ""); },
       "invalid LRCLIB response: error decoding response body — LRCLIB's answer could not be "
       "read: try again later"},
      {"body cut short", [&] { cut_short(200); },
       "invalid LRCLIB response: request or response body error (…) — LRCLIB's answer broke off: "
       "try again"},
      {"404 cut short", [&] { cut_short(404); },
       "LRCLIB returned 404 Not Found — LRCLIB has no such entry"},
      {"redirect loop",
       [&] {
         server_.get("/api/search", [](const httplib::Request&, httplib::Response& res) {
           // The target has the same path with another query, so this handler answers it again and
           // the redirects go on until the client gives up.
           res.set_redirect("/api/search?again", 302);
         });
       },
       "lyrics request failed: error following redirect (…) — LRCLIB could not be reached: "
       "check your internet connection and try again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Run inside the loop because every case changes the answer for the same path; arranged all at
    // once, they would overwrite each other.
    c.arrange();
    Answer a = fetch(id);
    EXPECT_FALSE(a.ok);
    // The "…" in an expected text stands for the library's own words, which are not compared.
    EXPECT_TRUE(cv::test::reads_as(a.json().get<std::string>(), c.error));
    EXPECT_EQ(stored(id), "earlier");
  }
}

TEST_F(LyricsFetch, ABadTrackOrArgumentNeverReachesTheService) {
  // The service has lyrics to give, so an answer without an error would show that a check was
  // passed over.
  serve(200, R"([{"plainLyrics":"x"}])");
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {{{"trackId", 999}}, "track not found"},
      {{{"trackId", 0}}, "track not found"},  // an entry queued by path
      {Json::object(), "command lyrics_fetch missing required key trackId"},
      {{{"trackId", "7"}},
       "invalid args `trackId` for command `lyrics_fetch`: invalid type: string \"7\", expected "
       "i64"},
  };
  for (const auto& c : cases) {
    // Calls the command directly, because fetch() takes an integer id and could not leave it out
    // or send it as a text.
    Answer a = app_.call("lyrics_fetch", c.args.dump());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json(), c.error) << c.args.dump();
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

// Which service and what to do; never the request's URL with its percent-encoded query.
TEST_F(LyricsFetch, NoResponseSaysWhichServiceAndWhatToDo) {
  // The space in the title would appear as %20 in the request's URL, which gives the search for a
  // percent sign below something to find.
  const std::int64_t id = add("Night Songs");
  std::string closed;
  {
    // Lives just long enough to supply an address; once it is gone, a connection to that port
    // fails.
    FakeHttpServer gone;
    closed = gone.base_url();
  }
  point_at(closed + "/");  // a trailing slash on the base is not doubled
  Answer a = fetch(id);
  EXPECT_FALSE(a.ok);
  const std::string text = a.json().get<std::string>();
  EXPECT_TRUE(cv::test::reads_as(text,
                                 "lyrics request failed: error sending request (…) — LRCLIB could "
                                 "not be reached: check your internet connection and try again"));
  EXPECT_EQ(text.find(closed), std::string::npos) << text;
  EXPECT_EQ(text.find('%'), std::string::npos) << text;

  // The bracket of the IPv6 host is not closed, so the address cannot be parsed. The request fails
  // before a connection is tried, and the advice is about the address instead of the internet
  // connection.
  point_at("http://[::1");
  EXPECT_TRUE(cv::test::reads_as(fetch(id).json().get<std::string>(),
                                 "lyrics request failed: builder error (…) — the request to "
                                 "LRCLIB could not be made: check its address"));
}

}  // namespace
}  // namespace corvane
