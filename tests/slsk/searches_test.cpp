// Searches on the daemon: the strict reader of its responses and the poll loop, against an
// in-process server that answers each poll from a script.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "cv/base/json.hpp"
#include "cv/slsk/client/searches.hpp"
#include "fakes/fake_http.hpp"

namespace cv::slsk {
namespace {

using namespace std::chrono_literals;

std::vector<SearchResult> read_ok(std::string_view responses) {
  auto value = cv::json::parse_strict(responses);
  EXPECT_TRUE(value) << responses;
  auto read = read_search_results(*value);
  EXPECT_TRUE(read) << read.error().outermost();
  return read ? *read : std::vector<SearchResult>{};
}

std::string read_error(std::string_view responses) {
  auto value = cv::json::parse_strict(responses);
  EXPECT_TRUE(value) << responses;
  auto read = read_search_results(*value);
  return read ? "<read>" : read.error().outermost();
}

TEST(SearchResults, ReadObjectsAndArraysSkippingOtherKeys) {
  const auto results = read_ok(R"([
    {"username":"ann","uploadSpeed":1200,"hasFreeUploadSlot":true,"queueLength":3,"files":[
      {"filename":"Music\\A\\01.flac","size":31000000,"bitRate":null,"extension":"flac"},
      {"filename":"Music\\A\\02.mp3","size":9000000,"bitRate":320,"length":241}]},
    ["bob",0,false,[["x.ogg",18446744073709551615,4294967295,null]]]
  ])");
  const std::vector<SearchResult> expected = {
      {"ann",
       1200,
       true,
       {{"Music\\A\\01.flac", 31000000, std::nullopt, std::nullopt},
        {"Music\\A\\02.mp3", 9000000, 320u, 241u}}},
      {"bob", 0, false, {{"x.ogg", 18446744073709551615ull, 4294967295u, std::nullopt}}},
  };
  EXPECT_EQ(results, expected);
  EXPECT_TRUE(read_ok("[]").empty());
}

TEST(SearchResults, RefuseWhatDoesNotFitNamingTheMember) {
  const std::string ok_file = R"({"filename":"f","size":1})";
  auto one = [](std::string_view result) { return "[" + std::string(result) + "]"; };
  auto with_file = [&](std::string_view file) {
    return one(R"({"username":"u","uploadSpeed":1,"hasFreeUploadSlot":true,"files":[)" + ok_file +
               "," + std::string(file) + "]}");
  };
  struct Case {
    std::string responses;
    std::string error;
  } cases[] = {
      {"null", "responses: invalid type: null, expected a sequence"},
      {R"({"a":1})", "responses: invalid type: map, expected a sequence"},
      {R"(["x"])", R"(responses[0]: invalid type: string "x", expected struct SearchResult)"},
      {one(R"({"username":"u","hasFreeUploadSlot":true,"files":[]})"),
       "responses[0]: missing field `uploadSpeed`"},
      {one(R"({"username":"u","uploadSpeed":1,"hasFreeUploadSlot":true})"),
       "responses[0]: missing field `files`"},
      {one(R"({"username":"u","uploadSpeed":1,"hasFreeUploadSlot":true,"files":null})"),
       "responses[0].files: invalid type: null, expected a sequence"},
      {one(R"({"username":"u","uploadSpeed":-5,"hasFreeUploadSlot":true,"files":[]})"),
       "responses[0].uploadSpeed: invalid value: integer `-5`, expected u64"},
      {one(R"({"username":7,"uploadSpeed":1,"hasFreeUploadSlot":true,"files":[]})"),
       "responses[0].username: invalid type: integer `7`, expected a string"},
      {one(R"({"username":"u","uploadSpeed":1,"hasFreeUploadSlot":"yes","files":[]})"),
       R"(responses[0].hasFreeUploadSlot: invalid type: string "yes", expected a boolean)"},
      {one(R"(["u",1,true])"),
       "responses[0]: invalid length 3, expected struct SearchResult with 4 elements"},
      {with_file(R"({"filename":"g"})"), "responses[0].files[1]: missing field `size`"},
      {with_file(R"({"filename":"g","size":1.5})"),
       "responses[0].files[1].size: invalid type: floating point `1.5`, expected u64"},
      {with_file(R"({"filename":"g","size":-1})"),
       "responses[0].files[1].size: invalid value: integer `-1`, expected u64"},
      {with_file(R"({"filename":"g","size":1,"bitRate":4294967296})"),
       "responses[0].files[1].bitRate: invalid value: integer `4294967296`, expected u32"},
      {with_file(R"({"filename":"g","size":1,"length":"3:20"})"),
       R"(responses[0].files[1].length: invalid type: string "3:20", expected u32)"},
      {with_file(R"(["g",1,null])"),
       "responses[0].files[1]: invalid length 3, expected struct SearchFile with 4 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.responses), c.error) << c.responses;
}

// Answers the POSTs in turn (the last one repeats), then each GET with the next scripted
// reply (the last one repeats), and records the PUTs and DELETEs.
class ScriptedDaemon {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };

  ScriptedDaemon() {
    server_.post("/api/v0/searches", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      answer(res, posts_.front());
      if (posts_.size() > 1) posts_.pop_front();
    });
    server_.get("/api/v0/searches/([^/]+)",
                [this](const httplib::Request&, httplib::Response& res) {
                  std::lock_guard lock(mutex_);
                  answer(res, polls_.front());
                  if (polls_.size() > 1) polls_.pop_front();
                });
    server_.put("/api/v0/searches/([^/]+)",
                [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    server_.del("/api/v0/searches/([^/]+)",
                [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  }

  void post_answers(std::vector<Reply> replies) { posts_.assign(replies.begin(), replies.end()); }
  void polls_answer(std::vector<Reply> replies) { polls_.assign(replies.begin(), replies.end()); }
  // A search as the daemon reports it: while it runs, at its end state before the responses
  // are saved, and saved, with its end time set.
  static Reply running(std::string_view state) {
    return {200, fmt::format(R"({{"state":"{}","responses":[]}})", state)};
  }
  static Reply ended(std::string_view state, std::string_view responses = "[]") {
    return {200, fmt::format(R"({{"state":"{}","endedAt":"2026-12-16T12:00:00.1234567",)"
                             R"("responses":{}}})",
                             state, responses)};
  }

  SlskClient client() const { return {server_.base_url(), "key", "u", "p"}; }
  std::vector<cv::test::RecordedRequest> requests(std::string_view method) const {
    std::vector<cv::test::RecordedRequest> out;
    for (auto& r : server_.requests())
      if (r.method == method) out.push_back(r);
    return out;
  }

 private:
  static void answer(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    if (!reply.body.empty()) res.set_content(reply.body, "application/json");
  }

  cv::test::FakeHttpServer server_;
  std::mutex mutex_;
  std::deque<Reply> posts_{{200, R"({"state":"InProgress"})"}};
  std::deque<Reply> polls_{running("InProgress")};
};

// Fast polls; only the cases that are meant to time out get a short deadline.
constexpr SearchTiming kQuick{.deadline = 30s, .poll_interval = 10ms};
constexpr SearchTiming kExpiring{.deadline = 200ms, .poll_interval = 10ms};

constexpr std::string_view kAnswer =
    R"([{"username":"ann","uploadSpeed":5,"hasFreeUploadSlot":true,"files":[{"filename":"a.flac","size":9}]}])";

TEST(Searches, PostThenPollUntilTheEndIsSavedThenDelete) {
  ScriptedDaemon daemon;
  // The daemon reports its end state one update before it saves the responses.
  daemon.polls_answer({ScriptedDaemon::running("Queued"), ScriptedDaemon::running("InProgress"),
                       ScriptedDaemon::running("Completed, TimedOut"),
                       ScriptedDaemon::ended("Completed, TimedOut", kAnswer)});
  auto found = slsk_start_search(daemon.client(), "blue \"train\"", 250, nullptr, kQuick);
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].files[0].filename, "a.flac");

  auto posts = daemon.requests("POST");
  ASSERT_EQ(posts.size(), 1u);
  std::smatch m;
  const std::string body = posts[0].body;
  ASSERT_TRUE(std::regex_match(
      body, m,
      std::regex(
          R"re(\{"id":"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})",)re"
          R"re("responseLimit":250,"searchText":"blue \\"train\\""\})re")))
      << body;
  const std::string id = m[1];
  EXPECT_EQ(posts[0].header("content-type"), "application/json");
  auto gets = daemon.requests("GET");
  ASSERT_EQ(gets.size(), 4u);
  for (const auto& g : gets)
    EXPECT_EQ(g.target, "/api/v0/searches/" + id + "?includeResponses=true");
  auto deletes = daemon.requests("DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].target, "/api/v0/searches/" + id);
  EXPECT_TRUE(daemon.requests("PUT").empty());
}

TEST(Searches, EndStatesMalformedRepliesAndTheTimeout) {
  using R = ScriptedDaemon::Reply;
  using D = ScriptedDaemon;
  struct Case {
    const char* name;
    std::vector<R> polls;
    std::string outcome;  // the error's display, or "N results"
    bool deleted;
  } cases[] = {
      {"limits reached are ordinary ends",
       {D::ended("Completed, ResponseLimitReached", kAnswer)},
       "1 results",
       true},
      {"ended without responses",
       {{200, R"({"state":"Completed, TimedOut","endedAt":"2026-12-16T12:00:00"})"}},
       "0 results",
       true},
      {"errored",
       {D::ended("Completed, Errored")},
       "search failed: search ended in state 'Completed, Errored'",
       true},
      {"stopped by someone else",
       {D::ended("Completed, Cancelled", kAnswer)},
       "search failed: search ended in state 'Completed, Cancelled'",
       true},
      {"an end word without Completed",
       {D::running("TimedOut")},
       "search failed: search ended in state 'TimedOut'",
       false},
      {"responses never saved", {D::running("Completed, TimedOut")}, "request timed out", false},
      {"an array is no reply object", {{200, "[1]"}}, "request timed out", false},
      {"no state at all", {{200, R"({"responses":[]})"}}, "request timed out", false},
      {"state not a text", {{200, R"({"state":3})"}}, "request timed out", false},
      {"null responses",
       {{200, R"({"state":"Completed, TimedOut","endedAt":"x","responses":null})"}},
       "slskd api error: malformed search responses: responses: invalid type: null, expected a "
       "sequence",
       true},
      {"a key given twice",
       {{200,
         R"({"state":"Completed","endedAt":"x","responses":[{"username":"a","username":"b","uploadSpeed":1,"hasFreeUploadSlot":true,"files":[]}]})"}},
       "slskd api error: malformed search responses: duplicate field `username` at line 1 column "
       "79",
       true},
      // Duplicates of a running search are not its responses yet.
      {"a key given twice while running",
       {{200, R"({"state":"InProgress","state":"InProgress"})"},
        D::ended("Completed, TimedOut", kAnswer)},
       "1 results",
       true},
      {"a failed poll", {{500, "boom"}}, "slskd api error: 500 Internal Server Error: boom", false},
  };
  for (const Case& c : cases) {
    ScriptedDaemon daemon;
    daemon.polls_answer(c.polls);
    const bool expires = c.outcome == "request timed out";
    auto found = slsk_start_search(daemon.client(), "q", 10, nullptr, expires ? kExpiring : kQuick);
    EXPECT_EQ(found ? fmt::format("{} results", found->size()) : found.error().display(), c.outcome)
        << c.name;
    EXPECT_EQ(daemon.requests("DELETE").size(), c.deleted ? 1u : 0u) << c.name;
    EXPECT_TRUE(daemon.requests("PUT").empty()) << c.name;
  }
}

TEST(Searches, PostFailuresAndTheClientsTexts) {
  struct Case {
    ScriptedDaemon::Reply post;
    std::string error;
  } cases[] = {
      {{401, "Unauthorized"}, "search failed: 401 Unauthorized: Unauthorized"},
      {{599, ""}, "search failed: 599 <unknown status code>: "},
      {{204, ""},
       "slskd api error: invalid JSON from search endpoint: EOF while parsing a value at line 1 "
       "column 1"},
  };
  for (const Case& c : cases) {
    ScriptedDaemon daemon;
    daemon.post_answers({c.post});
    auto found = slsk_start_search(daemon.client(), "q", 10, nullptr, kQuick);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().display(), c.error);
    EXPECT_TRUE(daemon.requests("GET").empty());
  }

  // A poll answered 204 fails as the client's JSON read fails for the same path.
  ScriptedDaemon daemon;
  daemon.polls_answer({{204, ""}});
  auto found = slsk_collect_results(daemon.client(), "s-1", nullptr, kQuick);
  ASSERT_FALSE(found);
  const std::string path = "/api/v0/searches/s-1?includeResponses=true";
  EXPECT_EQ(found.error().display(), slskd_get_json(daemon.client(), path).error().display());
  EXPECT_EQ(found.error().display(), "slskd api error: invalid JSON response from " + path +
                                         ": EOF while parsing a value at line 1 column 1");

  SlskClient gone{"http://127.0.0.1:1", "key", "u", "p"};
  auto refused = slsk_start_search(gone, "q", 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SlskError::Kind::Http);
}

TEST(Searches, ABusyDaemonIsAskedAgain) {
  // The daemon takes one new search at a time and answers the others 429.
  ScriptedDaemon daemon;
  daemon.post_answers({{429, "busy"}, {429, "busy"}, {200, R"({"state":"InProgress"})"}});
  daemon.polls_answer({ScriptedDaemon::ended("Completed, TimedOut", kAnswer)});
  auto found = slsk_start_search(daemon.client(), "q", 10, nullptr, kQuick);
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(found->size(), 1u);
  EXPECT_EQ(daemon.requests("POST").size(), 3u);

  ScriptedDaemon always_busy;
  always_busy.post_answers({{429, "busy"}});
  auto refused = slsk_start_search(always_busy.client(), "q", 10, nullptr, kQuick);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "search failed: 429 Too Many Requests: busy");
}

TEST(Searches, ACancelStopsTheNetworkSearchThenDeletesIt) {
  ScriptedDaemon daemon;
  auto flag = std::make_shared<std::atomic<bool>>(true);
  auto found = slsk_collect_results(daemon.client(), "a b", flag, kQuick);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().display(), "search failed: search cancelled");
  EXPECT_TRUE(daemon.requests("GET").empty());
  // DELETE alone would only drop the record and leave the search running on the network.
  auto puts = daemon.requests("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].target, "/api/v0/searches/a%20b");
  auto deletes = daemon.requests("DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].target, "/api/v0/searches/a%20b");
}

}  // namespace
}  // namespace cv::slsk
