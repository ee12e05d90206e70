#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "cv/slsk/client/slsk_client.hpp"
#include "fakes/fake_http.hpp"

namespace cv::slsk {
namespace {

TEST(SlskClient, RequestsCarryTheKeyAndJudgeTheStatus) {
  cv::test::FakeHttpServer daemon;
  daemon.get("/api/v0/server", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"isLoggedIn":true})", "application/json");
  });
  daemon.get("/api/v0/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such thing", "text/plain");
  });
  daemon.get("/api/v0/odd",
             [](const httplib::Request&, httplib::Response& res) { res.status = 299; });
  daemon.post("/api/v0/searches",
              [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  SlskClient client{daemon.base_url(), "abc", "u", "p"};

  auto server = slskd_get_json(client, "/api/v0/server");
  ASSERT_TRUE(server) << server.error().display();
  EXPECT_TRUE((*server)["isLoggedIn"].get<bool>());
  EXPECT_EQ(daemon.requests().back().header("x-api-key"), "abc");
  EXPECT_EQ(daemon.requests().back().header("content-type"), "");

  EXPECT_EQ(slskd_get_json(client, "/api/v0/missing").error().display(),
            "slskd api error: 404 Not Found: no such thing");
  // A 2xx reply with an empty body is no JSON.
  EXPECT_TRUE(slskd_get_json(client, "/api/v0/odd")
                  .error()
                  .display()
                  .starts_with("slskd api error: invalid JSON response from /api/v0/odd: "));

  nlohmann::json body = {{"searchText", "a b"}};
  ASSERT_TRUE(slskd_json_request(client, "POST", "/api/v0/searches", &body));
  EXPECT_EQ(daemon.requests().back().body, R"({"searchText":"a b"})");
  EXPECT_EQ(daemon.requests().back().header("content-type"), "application/json");

  SlskClient gone{"http://127.0.0.1:1", "abc", "u", "p"};
  auto refused = slskd_get_json(gone, "/health");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SlskError::Kind::Http);
  EXPECT_TRUE(refused.error().display().starts_with("http error: "));
}

TEST(SlskClient, ErrorTextsAndStatusPhrases) {
  EXPECT_EQ(SlskError::timeout().display(), "request timed out");
  EXPECT_EQ(SlskError::timeout().debug(), "Timeout");
  EXPECT_EQ(SlskError::config("x").display(), "configuration error: x");
  EXPECT_EQ(SlskError::search_failed("x").display(), "search failed: x");
  EXPECT_EQ(SlskError::ws("x").display(), "websocket error: x");
  EXPECT_EQ(SlskError::api("x").debug(), "Api(x)");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(SlskClient, PathSegmentsHexAndUuids) {
  EXPECT_EQ(percent_encode("a b/é%~-._Z9"), "a%20b%2F%C3%A9%25~-._Z9");
  EXPECT_EQ(percent_encode(""), "");
  const unsigned char bytes[] = {0x00, 0xab, 0xff};
  EXPECT_EQ(bytes_to_hex(bytes), "00abff");
  auto id = new_uuid_v4();
  ASSERT_TRUE(id);
  EXPECT_TRUE(std::regex_match(
      *id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *id;
  EXPECT_NE(*id, *new_uuid_v4());
}

}  // namespace
}  // namespace cv::slsk
