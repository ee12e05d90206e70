/*
 * Runs the slskd HTTP client against a fake daemon and checks the exact error texts, the parsed
 * values and the headers sent. A test that needs the daemon starts its own fake, plants canned
 * replies through the fake's control path, calls the client and then compares the result or the
 * recorded request. The planted replies cover refusals, bodies that do not parse and bodies past
 * the size caps. The last two tests need no daemon and pin down the text helpers: error wording,
 * status phrases, percent encoding, hex and UUIDs.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "cv/slsk/client/daemon_state.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "fakes/running_fake.hpp"

namespace cv::slsk {
namespace {

TEST(SlskClient, RequestsCarryTheKeyAndJudgeTheStatus) {
  cv::test::RunningFake fake;
  const SlskClient& client = fake.client();
  // An ASSERT inside a lambda leaves only the lambda, so a refused override is reported with its
  // path while the test body goes on.
  auto fault = [&](const char* path, int status, const char* body) {
    const nlohmann::json injected = {
        {"method", "GET"}, {"path", path}, {"status", status}, {"body", body}};
    ASSERT_EQ(fake.control("POST", "/control/override", injected).status, 204) << path;
  };
  fault("/api/v0/missing", 404, "no such thing");
  fault("/api/v0/odd", 299, "");
  auto last_request = [&] {
    auto requests = fake.take_requests();
    // back() on an empty vector is undefined, so having no recorded request gives an empty object
    // instead.
    return requests.empty() ? nlohmann::json::object() : requests.back();
  };

  auto server = slskd_get_json(client, "/api/v0/server");
  ASSERT_TRUE(server) << server.error().display();
  EXPECT_TRUE((*server)["isLoggedIn"].get<bool>());
  const auto got = last_request();
  EXPECT_EQ(got["headers"].value("x-api-key", ""), client.api_key);
  // A GET carries no body and so names no content type; the POST further down must name one.
  EXPECT_FALSE(got["headers"].contains("content-type"));

  const SlskError missing = slskd_get_json(client, "/api/v0/missing").error();
  EXPECT_EQ(missing.display(), "slskd api error: 404 Not Found: no such thing");
  // The status is kept as a number beside the text, so a caller can branch on 404 without parsing
  // the message.
  EXPECT_EQ(missing.http_status(), 404);
  // A 2xx reply with an empty body is no JSON, and no refusal.
  const SlskError odd = slskd_get_json(client, "/api/v0/odd").error();
  // Only the start is compared: what follows the path is the detail of the parse failure.
  EXPECT_TRUE(
      odd.display().starts_with("slskd api error: invalid JSON response from /api/v0/odd: "));
  EXPECT_EQ(odd.http_status(), std::nullopt);
  // The daemon refuses a key it was not started with.
  SlskClient stranger = client;
  // Only the key differs from the working client, so the 401 can come from nothing else.
  stranger.api_key = "abc";
  EXPECT_EQ(slskd_get_json(stranger, "/api/v0/server").error().display(),
            "slskd api error: 401 Unauthorized: Unauthorized");
  EXPECT_EQ(last_request()["headers"].value("x-api-key", ""), "abc");

  nlohmann::json body = {{"searchText", "a b"}};
  ASSERT_TRUE(slskd_json_request(client, "POST", "/api/v0/searches", &body));
  const auto posted = last_request();
  // The body is compared as text, which pins the compact form without blanks between tokens.
  EXPECT_EQ(posted["body"], R"({"searchText":"a b"})");
  EXPECT_EQ(posted["headers"].value("content-type", ""), "application/json");

  // Nothing is expected to listen on port 1, so the connection itself fails: kind Http, and no
  // status because no reply came.
  SlskClient gone{"http://127.0.0.1:1", "abc", "u", "p"};
  auto refused = slskd_get_json(gone, "/health");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SlskError::Kind::Http);
  EXPECT_TRUE(refused.error().display().starts_with("http error: "));
  EXPECT_EQ(refused.error().http_status(), std::nullopt);
}

// A daemon's reply is read only so far: one that sends far more than any answer holds gets a
// clear error, its error texts reach the page cut short, and so do its state texts.
TEST(SlskClient, RepliesAreBounded) {
  cv::test::RunningFake fake;
  const SlskClient& client = fake.client();
  auto serve = [&](const char* path, int status, std::string body) {
    const nlohmann::json injected = {{"method", "GET"},
                                     {"path", path},
                                     {"status", status},
                                     {"body", std::move(body)},
                                     {"content_type", "application/json"}};
    ASSERT_EQ(fake.control("POST", "/control/override", injected).status, 204) << path;
  };
  // A valid JSON string of 5 MiB and two quotes: it would parse, so only its size, above 4 MiB,
  // can make the call fail.
  const std::string five_mib = "\"" + std::string(5u << 20, 'v') + "\"";
  serve("/api/v0/application/version", 200, five_mib);
  EXPECT_EQ(slskd_get_version(client).error().display(),
            "slskd api error: reply from /api/v0/application/version is larger than 4 MiB");
  // Listings may be as large as a large share makes them.
  serve("/api/v0/transfers/uploads", 200, "[" + std::string(5u << 20, ' ') + "]");
  // Blanks between brackets are an empty JSON array, so this 5 MiB body succeeds where the same
  // size failed for the version.
  EXPECT_TRUE(slskd_list_uploads(client));

  serve("/api/v0/server", 500, std::string(1u << 20, 'e'));
  const std::string error = slskd_get_server(client).error().display();
  // The 64 bytes leave room for what surrounds the cut text: 44 for the prefix up to "Error: " and
  // 3 for the ellipsis in UTF-8.
  EXPECT_LT(error.size(), kMaxErrorText + 64);
  EXPECT_TRUE(error.starts_with("slskd api error: 500 Internal Server Error: eee")) << error.size();
  EXPECT_TRUE(error.ends_with("e…"));

  serve("/api/v0/server", 200, R"({"state":")" + std::string(1000, 's') + R"(","address":"a:1"})");
  auto server = slskd_get_server(client);
  ASSERT_TRUE(server);
  // An overlong state is dropped whole, not shortened, and the other fields of the reply stay
  // usable.
  EXPECT_EQ(server->state, std::nullopt);
  EXPECT_EQ(server->address, "a:1");
  serve("/api/v0/application/version", 200, "\"" + std::string(300, '9') + "\"");
  // The version has no such fallback: 300 characters make the whole call an error.
  EXPECT_EQ(slskd_get_version(client).error().display(),
            "slskd api error: version endpoint returned an overlong text");
}

TEST(SlskClient, ErrorTextsAndStatusPhrases) {
  EXPECT_EQ(SlskError::timeout().display(), "request timed out");
  EXPECT_EQ(SlskError::timeout().debug(), "Timeout");
  EXPECT_EQ(SlskError::config("x").display(), "configuration error: x");
  EXPECT_EQ(SlskError::search_failed("x").display(), "search failed: x");
  EXPECT_EQ(SlskError::ws("x").display(), "websocket error: x");
  EXPECT_EQ(SlskError::api("x").debug(), "Api(x)");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  // A code without a known phrase still shows its number.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(SlskClient, PathSegmentsHexAndUuids) {
  // The slash is encoded too, so a name stays one path segment. "é" is two bytes in UTF-8 and
  // becomes %C3%A9, and a literal percent sign becomes %25.
  EXPECT_EQ(percent_encode("a b/é%~-._Z9"), "a%20b%2F%C3%A9%25~-._Z9");
  EXPECT_EQ(percent_encode(""), "");
  const unsigned char bytes[] = {0x00, 0xab, 0xff};
  EXPECT_EQ(bytes_to_hex(bytes), "00abff");
  auto id = new_uuid_v4();
  ASSERT_TRUE(id);
  // Version 4 fixes two digits: the third group starts with 4 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      *id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *id;
  EXPECT_NE(*id, *new_uuid_v4());
}

}  // namespace
}  // namespace cv::slsk
