// Last.fm: the api_sig signature and the form body, and sign-in through invoke_router against
// a fake Last.fm on 127.0.0.1 with its error texts, sign-out and status.

#include <gtest/gtest.h>

#include "lastfm_fixture.hpp"

namespace corvane {
namespace {

using namespace lastfm_fixture;

// ---- signing, encoding and reply reading ----

TEST(LastfmSign, Md5OfTheSortedParametersThenTheSecret) {
  // Published digests check the hash on its own. The expectations further down call md5_hex
  // themselves and would agree with a wrong one.
  EXPECT_EQ(lastfm::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(lastfm::md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(lastfm::md5_hex("The quick brown fox jumps over the lazy dog"),
            "9e107d9d372bb6826bd81d3542a419d6");

  // Given out of order on purpose. Sorted by name they become api_key, authToken, method,
  // username, and each name is joined to its value without a separator.
  LastfmParams params{{"method", "auth.getMobileSession"},
                      {"username", "bob"},
                      {"authToken", "tok"},
                      {"api_key", "KEY"}};
  EXPECT_EQ(lastfm::lastfm_sign(params, "SECRET"),
            lastfm::md5_hex("api_keyKEYauthTokentokmethodauth.getMobileSessionusernamebobSECRET"));

  // Byte order, unsigned: upper case before lower case, UTF-8 lead bytes after ASCII; the
  // shorter name first on a common prefix.
  LastfmParams order{{"\xC3\xA9", "4"}, {"b", "3"}, {"ab", "2"}, {"a", "1"}, {"Z", "0"}};
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break the 4 would be read as part of \xA9.
  EXPECT_EQ(lastfm::lastfm_sign(order, "s"), lastfm::md5_hex("Z0a1ab2b3\xC3\xA9"
                                                             "4s"));
  // The form body keeps the same order as the signature but encodes names and values, while the
  // signature is taken over the raw bytes.
  EXPECT_EQ(lastfm::lastfm_form_body(order), "Z=0&a=1&ab=2&b=3&%C3%A9=4");

  // The signature never covers api_sig or format.
  LastfmParams finished{{"method", "x"}, {"api_key", "k"}};
  // Adds two fields to the two given, which makes four. The signature has to be taken over the
  // first two; the digest below contains neither format nor its own name.
  lastfm::sign_and_finish(finished, "sec");
  EXPECT_EQ(finished["api_sig"], lastfm::md5_hex("api_keykmethodxsec"));
  EXPECT_EQ(finished["format"], "json");
  EXPECT_EQ(finished.size(), 4u);
}

// The token is the digest of the user name followed by the hex digest of the password. The name
// goes in as typed, capital B included, and the password as its UTF-8 bytes.
TEST(LastfmSign, AuthTokenIsMd5OfNameAndPasswordDigest) {
  const std::string inner = lastfm::md5_hex("p\xC3\xA4ss word");
  EXPECT_EQ(lastfm::lastfm_auth_token("Bob", "p\xC3\xA4ss word"), lastfm::md5_hex("Bob" + inner));
  EXPECT_EQ(lastfm::lastfm_auth_token("", ""), lastfm::md5_hex(lastfm::md5_hex("")));
}

// Letters, digits and * - . _ stay as they are and a space becomes a plus. Everything else tried
// here turns into upper-case %XX for each byte, so the two-byte é gives %C3%A9 and even the tilde
// is encoded.
TEST(LastfmForm, UrlStandardSerializer) {
  EXPECT_EQ(cv::http::form_url_encode("azAZ09*-._"), "azAZ09*-._");
  EXPECT_EQ(cv::http::form_url_encode("a b"), "a+b");
  EXPECT_EQ(cv::http::form_url_encode("Rock & Roll? 100%"), "Rock+%26+Roll%3F+100%25");
  EXPECT_EQ(cv::http::form_url_encode("~/+=\n"), "%7E%2F%2B%3D%0A");
  EXPECT_EQ(cv::http::form_url_encode("Caf\xC3\xA9"), "Caf%C3%A9");
  EXPECT_EQ(cv::http::form_url_encode(""), "");
}

// A scrobble is refused when ignoredMessage is an object whose code is present and is not the text
// "0"; a number 0 is not that text and refuses too. A reply in which the path to the code breaks
// off, for example at a missing member or at an array, counts as accepted.
TEST(LastfmScrobbleReply, AcceptedUnlessAnIgnoredCodeOtherThanZero) {
  const struct {
    const char* body;
    bool accepted;
  } cases[] = {
      {R"({"scrobbles":{"scrobble":{"ignoredMessage":{"code":"0","#text":""}}}})", true},
      {R"({"scrobbles":{"scrobble":{"ignoredMessage":{"code":"1","#text":"Artist ignored"}}}})",
       false},
      {R"({"scrobbles":{"scrobble":{"ignoredMessage":{"code":0}}}})", false},
      {R"({"scrobbles":{"scrobble":{"ignoredMessage":{"#text":""}}}})", true},
      {R"({"scrobbles":{"scrobble":{"ignoredMessage":"1"}}})", true},
      {R"({"scrobbles":{"scrobble":{}}})", true},
      {R"({"scrobbles":{"scrobble":[{"ignoredMessage":{"code":"1"}}]}})", true},
      {R"({"scrobbles":{}})", true},
      {R"({})", true},
      {R"([])", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lastfm::scrobble_accepted(Json::parse(c.body)), c.accepted) << c.body;
}

TEST(LastfmUrl, PublicHostUnlessTheEnvironmentPointsElsewhere) {
  // The address is read from the environment on each call, so every change below takes effect at
  // once. A variable set to an empty text counts as not set.
  unsetenv("CORVANE_LASTFM_URL");
  EXPECT_EQ(lastfm::lastfm_api_url(), "https://ws.audioscrobbler.com/2.0/");
  setenv("CORVANE_LASTFM_URL", "", 1);
  EXPECT_EQ(lastfm::lastfm_api_url(), "https://ws.audioscrobbler.com/2.0/");
  setenv("CORVANE_LASTFM_URL", "http://127.0.0.1:9/", 1);
  EXPECT_EQ(lastfm::lastfm_api_url(), "http://127.0.0.1:9/2.0/");
  // The environment belongs to the whole process; left in place, this address would reach tests
  // that run later.
  unsetenv("CORVANE_LASTFM_URL");
}

// ---- sign-in, sign-out and status against the fake service ----

TEST_F(LastfmTest, SignInPostsTheSignedMobileSessionFormAndKeepsTheKey) {
  // The service answers with a different name from the one typed, so the checks below can tell
  // which of the two was kept.
  serve(200, R"({"session":{"name":"ServerName","key":"SK-123","subscriber":0}})");
  store_credentials("KEY", "SECRET");
  LogCapture logs;
  // The password holds "word" and an ä so that traces of it are easy to look for, both in plain
  // text and as %C3%A4. The user name contains neither.
  Answer a = login("Bob Smith", "p\xC3\xA4ss & word");
  ASSERT_TRUE(a.ok) << a.text;
  for (const auto& line : logs.all()) EXPECT_EQ(line.find("word"), std::string::npos) << line;
  EXPECT_EQ(a.text, "null");

  auto log = server_.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/2.0/");
  EXPECT_EQ(log[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[0].header("User-Agent"), "");
  auto fields = form_fields(log[0].body);
  // The form carries authToken in place of a password field.
  EXPECT_EQ(names_of(fields), (std::vector<std::string>{"api_key", "api_sig", "authToken", "format",
                                                        "method", "username"}));
  auto params = as_params(fields);
  // Built here from md5_hex, not taken from lastfm_auth_token, so the test does not lean on the
  // function that made the value.
  const std::string token = lastfm::md5_hex("Bob Smith" + lastfm::md5_hex("p\xC3\xA4ss & word"));
  EXPECT_EQ(params["api_key"], "KEY");
  EXPECT_EQ(params["authToken"], token);
  EXPECT_EQ(params["format"], "json");
  EXPECT_EQ(params["method"], "auth.getMobileSession");
  EXPECT_EQ(params["username"], "Bob Smith");
  EXPECT_EQ(params["api_sig"],
            lastfm::md5_hex("api_keyKEYauthToken" + token +
                            "methodauth.getMobileSessionusernameBob SmithSECRET"));
  EXPECT_EQ(params["api_sig"], expected_sig(params, "SECRET"));
  EXPECT_NE(log[0].body.find("username=Bob+Smith"), std::string::npos);
  EXPECT_EQ(log[0].body.find("word"), std::string::npos) << "the password left the app";
  EXPECT_EQ(log[0].body.find("%C3%A4"), std::string::npos) << "the password left the app";

  // The name as typed, not the service's, in the settings, the file and the session.
  EXPECT_EQ(live().username, "Bob Smith");
  EXPECT_EQ(live().session_key, "SK-123");
  // Read from the file, which shows that sign-in saved the settings and did not just change them
  // in memory.
  const std::string file = config_text();
  EXPECT_NE(file.find("SK-123"), std::string::npos);
  EXPECT_NE(file.find("Bob Smith"), std::string::npos);
  EXPECT_EQ(file.find("word"), std::string::npos);
  EXPECT_EQ(file.find("ServerName"), std::string::npos);
  auto s = session();
  ASSERT_TRUE(s);
  // The session holds its own key and secret, the ones it was opened with, so that later posts can
  // be signed from it.
  EXPECT_EQ(s->api_key, "KEY");
  EXPECT_EQ(s->api_secret, "SECRET");
  EXPECT_EQ(s->session_key, "SK-123");
  EXPECT_EQ(s->username, "Bob Smith");
  // A new session has no track window open; started_at is filled in by the next track change.
  EXPECT_FALSE(s->started_at);
  EXPECT_FALSE(s->scrobbled);

  // Exactly one event, with the same JSON text that the lastfm_status command returns.
  EXPECT_EQ(
      app_.shell->raw(event::kLastfmStatus),
      (std::vector<std::string>{R"({"configured":true,"connected":true,"username":"Bob Smith"})"}));
  EXPECT_EQ(app_.call("lastfm_status").text,
            R"({"configured":true,"connected":true,"username":"Bob Smith"})");
}

TEST_F(LastfmTest, SignInAgainReplacesTheSessionWithTheCurrentCredentials) {
  serve(200, R"({"session":{"key":""}})");  // an empty key is a key
  store_credentials("", "");                // so are an empty key and secret
  ASSERT_TRUE(login("a", "x").ok);
  EXPECT_EQ(session()->session_key, "");
  EXPECT_EQ(session()->api_key, "");
  {
    // Makes the old session look as if a track were playing and already scrobbled, so the checks
    // below show that sign-in replaces it whole. The braces release the lock before the next
    // login, which has to take it to store the new session.
    auto s = app_.state->lastfm_session.lock();
    (*s)->started_at = 5;
    (*s)->scrobbled = true;
  }
  store_credentials("K2", "S2");
  serve(200, R"({"session":{"key":"new"}})");
  ASSERT_TRUE(login("b", "y").ok);
  auto s = session();
  EXPECT_EQ(s->username, "b");
  EXPECT_EQ(s->session_key, "new");
  EXPECT_EQ(s->api_key, "K2");
  EXPECT_EQ(s->api_secret, "S2");
  EXPECT_FALSE(s->started_at);
  EXPECT_FALSE(s->scrobbled);
  // One status event for each of the two successful sign-ins.
  EXPECT_EQ(statuses().size(), 2u);
}

TEST_F(LastfmTest, SignInWithoutKeyOrSecretNeverReachesTheService) {
  // The service would accept a sign-in, so it is the check of the stored credentials that stops
  // these.
  serve(200, R"({"session":{"key":"k"}})");
  const struct {
    std::optional<std::string> key, secret;
    const char* error;
  } cases[] = {
      {std::nullopt, "s", "set your last.fm API key in Settings first"},
      {std::nullopt, std::nullopt, "set your last.fm API key in Settings first"},
      {"k", std::nullopt, "set your last.fm API secret in Settings first"},
  };
  // The key is looked at before the secret: with both absent, the text names the key.
  for (const auto& c : cases) {
    store_credentials(c.key, c.secret);
    Answer a = login("bob", "pw");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json(), c.error);
  }
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(session());
  EXPECT_FALSE(live().username);
  EXPECT_TRUE(statuses().empty());

  // The last case left the secret unset, yet these two answers speak of the arguments: they are
  // checked before the credentials.
  Answer missing = app_.call("lastfm_login", R"({"username":"bob"})");
  EXPECT_EQ(missing.json(), "command lastfm_login missing required key password");
  Answer typed = app_.call("lastfm_login", R"({"username":1,"password":"x"})");
  EXPECT_EQ(typed.json(),
            "invalid args `username` for command `lastfm_login`: invalid type: integer `1`, "
            "expected a string");
}

TEST_F(LastfmTest, SignInFailuresAnswerTheirChainAndChangeNothing) {
  store_credentials("KEY", "SECRET");
  // A body that is not JSON gives the "invalid response" text whatever the status, as with the 502
  // page. An error member fails the sign-in even under status 200; a code that is not an integer
  // is shown as 0 and a message that is not a text as "unknown". A failing status without an error
  // member also gives code 0, and then the status picks the advice: 503 says busy, 500 a problem
  // of its own. What remains is checked for a session and then for a text key.
  const struct {
    const char* label;
    int status;
    std::string body;
    std::string type;
    std::string error;  // each "…" the parser's own words
  } cases[] = {
      {"403 with error", 403, R"({"error":4,"message":"Authentication Failed"})",
       "application/json",
       "last.fm error 4: Authentication Failed — check your Last.fm user name and password"},
      {"200 with error", 200, R"({"error":9,"message":"Invalid session key"})", "application/json",
       "last.fm error 9: Invalid session key — sign in to Last.fm again in Settings"},
      {"error not an integer", 200, R"({"error":"9","message":7})", "application/json",
       "last.fm error 0: unknown — Last.fm refused the request: try again later"},
      {"error a float", 200, R"({"error":9.5,"message":"m"})", "application/json",
       "last.fm error 0: m — Last.fm refused the request: try again later"},
      {"500 empty object", 500, "{}", "application/json",
       "last.fm error 0: unknown — Last.fm has a problem of its own: try again later"},
      {"503 array", 503, "[1]", "application/json",
       "last.fm error 0: unknown — Last.fm is busy: try again in a few minutes"},
      {"rate limited", 200, R"({"error":29,"message":"Rate limit exceeded"})", "application/json",
       "last.fm error 29: Rate limit exceeded — Last.fm is busy: try again in a few minutes"},
      {"html", 502, "<html>Bad gateway</html>", "text/html",
       "invalid last.fm response: error decoding response body: … — Last.fm's answer could not "
       "be read: try again later"},
      {"empty body", 200, "", "application/json",
       "invalid last.fm response: error decoding response body: … — Last.fm's answer could not "
       "be read: try again later"},
      {"empty object", 200, "{}", "application/json", "last.fm returned no session"},
      {"not an object", 200, R"(["session"])", "application/json", "last.fm returned no session"},
      {"no session member", 200, R"({"sess":{"key":"k"}})", "application/json",
       "last.fm returned no session"},
      {"session empty", 200, R"({"session":{}})", "application/json",
       "last.fm returned no session key"},
      {"session a text", 200, R"({"session":"k"})", "application/json",
       "last.fm returned no session key"},
      {"no key", 200, R"({"session":{"name":"bob"}})", "application/json",
       "last.fm returned no session key"},
      {"key a number", 200, R"({"session":{"key":12}})", "application/json",
       "last.fm returned no session key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    serve(c.status, c.body, c.type);
    Answer a = login("bob", "pw");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(cv::test::reads_as(a.json().get<std::string>(), c.error));
  }
  // Checked once after the loop, since a session, name, key, file or event left by any of the
  // cases would still be there.
  EXPECT_FALSE(session());
  EXPECT_FALSE(live().username);
  EXPECT_FALSE(live().session_key);
  // No failure writes the settings file, and neither does store_credentials, which changes just
  // the live settings.
  EXPECT_FALSE(std::filesystem::exists(config_file()));
  EXPECT_TRUE(statuses().empty());
}

TEST_F(LastfmTest, SignInWithoutAServiceSaysTheRequestFailed) {
  store_credentials("KEY", "SECRET");
  std::string closed;
  {
    // The server picks a port and gives it up at the end of the block, which leaves an address
    // where nothing listens.
    FakeHttpServer gone;
    closed = gone.base_url();
  }
  point_at(closed + "/");  // a trailing slash on the base is not doubled
  Answer a = login("bob", "pw");
  EXPECT_FALSE(a.ok);
  const std::string text = a.json().get<std::string>();
  // Which service and what to do, never the request's URL.
  EXPECT_TRUE(text.starts_with("last.fm request failed: error sending request (")) << text;
  // The middle part, in parentheses, is left out of the comparison because the system's own words
  // for the failure stand there.
  EXPECT_TRUE(text.ends_with(
      ") — Last.fm could not be reached: check your internet connection and try again"))
      << text;
  EXPECT_EQ(text.find(closed), std::string::npos) << text;
  EXPECT_FALSE(session());
  EXPECT_FALSE(live().session_key);
}

// Shows the order of the steps in sign-in: live settings first, then the file, then the session
// and the status event. When the file cannot be written, the first step stands and the last two do
// not happen.
TEST_F(LastfmTest, SignInThatCannotSaveKeepsTheLiveSettingsButNoSession) {
  serve(200, R"({"session":{"key":"SK"}})");
  store_credentials("KEY", "SECRET");
  block_config_folder();
  Answer a = login("bob", "pw");
  EXPECT_FALSE(a.ok);
  const std::string text = a.json().get<std::string>();
  EXPECT_TRUE(text.starts_with("saving last.fm session: creating ")) << text;
  EXPECT_EQ(live().username, "bob");
  EXPECT_EQ(live().session_key, "SK");
  EXPECT_FALSE(session());
  EXPECT_TRUE(statuses().empty());
}

TEST_F(LastfmTest, SignOutForgetsTheKeyKeepsTheNameAndTellsTheWindows) {
  serve(200, R"({"session":{"key":"SK"}})");
  store_credentials("KEY", "SECRET");
  ASSERT_TRUE(login("bob", "pw").ok);
  // Drops the sign-in's own request, so that the count below is about signing out alone.
  server_.clear_requests();

  Answer a = app_.call("lastfm_logout");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(server_.request_count(), 0u);  // the service is not contacted
  EXPECT_FALSE(session());
  EXPECT_FALSE(live().session_key);
  EXPECT_EQ(live().username, "bob");
  // Quoted: the temporary folder's name may hold the letters.
  EXPECT_EQ(config_text().find("\"SK\""), std::string::npos);
  EXPECT_NE(config_text().find("bob"), std::string::npos);
  // Still configured, because signing out removes the session key and leaves the API key and
  // secret.
  const std::string signed_out = R"({"configured":true,"connected":false,"username":"bob"})";
  EXPECT_EQ(app_.shell->raw(event::kLastfmStatus).back(), signed_out);
  EXPECT_EQ(app_.call("lastfm_status").text, signed_out);

  // Signing out again is no error.
  EXPECT_EQ(app_.call("lastfm_logout").text, "null");
  // Sign-in, sign-out and the second sign-out send one event each, so the event goes out even when
  // nothing changed.
  EXPECT_EQ(statuses().size(), 3u);
}

TEST_F(LastfmTest, SignOutThatCannotSaveKeepsTheSession) {
  store_credentials("KEY", "SECRET");
  // The signed-in state is set up by hand in both places, the settings and the session, with no
  // sign-in and so no file written beforehand.
  app_.state->config.lock()->lastfm.session_key = "SK";
  lastfm::LastfmSession running;
  running.api_key = "KEY";
  running.api_secret = "SECRET";
  running.username = "bob";
  running.session_key = "SK";
  *app_.state->lastfm_session.lock() = running;
  block_config_folder();

  Answer a = app_.call("lastfm_logout");
  EXPECT_FALSE(a.ok);
  const std::string text = a.json().get<std::string>();
  EXPECT_TRUE(text.starts_with("clearing last.fm session: creating ")) << text;
  // The key leaves the live settings before the save is tried, while the session is dropped after
  // a successful save. A failed save therefore leaves a running session without its key in the
  // settings.
  EXPECT_FALSE(live().session_key);
  EXPECT_TRUE(session());
  EXPECT_TRUE(statuses().empty());
}

TEST_F(LastfmTest, StatusReadsTheSettingsAndTheSession) {
  EXPECT_EQ(app_.call("lastfm_status").text,
            R"({"configured":false,"connected":false,"username":null})");
  store_credentials("KEY", std::nullopt);
  // A key alone is not enough: configured needs both the key and the secret.
  EXPECT_EQ(app_.call("lastfm_status").json()["configured"], false);
  store_credentials("KEY", "SECRET");
  EXPECT_EQ(app_.call("lastfm_status").text,
            R"({"configured":true,"connected":false,"username":null})");
  // Without a session the name comes from the settings, as after signing out.
  app_.state->config.lock()->lastfm.username = "stored";
  EXPECT_EQ(app_.call("lastfm_status").json()["username"], "stored");
  lastfm::LastfmSession running;
  running.username = "session name";
  *app_.state->lastfm_session.lock() = running;
  // With a session present its name wins over the stored one, and connected stays true even though
  // no credentials are left: it depends on the session alone.
  store_credentials(std::nullopt, std::nullopt);
  EXPECT_EQ(app_.call("lastfm_status").text,
            R"({"configured":false,"connected":true,"username":"session name"})");
}

}  // namespace
}  // namespace corvane
