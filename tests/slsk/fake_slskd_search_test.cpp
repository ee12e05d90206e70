// The fake daemon's searches: how many run at once, how they end, stop and are saved.

#include <gtest/gtest.h>

#include "fake_slskd_fixture.hpp"

namespace cv::slsk {
namespace {

using namespace fake_test;

TEST_F(FakeSlskdApi, SearchesAreSavedOneUpdateAfterTheyEnd) {
  for (const char* body : {R"({"id":"b1"})", R"({"id":"b2","searchText":"  "})",
                           R"({"id":"b3","searchText":"x","searchTimeout":4})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(call("POST", "/api/v0/searches", body).status, 400);
  }

  auto made = call("POST", "/api/v0/searches",
                   R"({"id":"s-1","responseLimit":10,"searchText":"blue train"})");
  ASSERT_EQ(made.status, 200);
  EXPECT_EQ(made.value()["searchText"], "blue train");
  EXPECT_EQ(made.value()["state"], "InProgress");
  EXPECT_FALSE(made.value().contains("responses"));
  auto poll = [&](const std::string& id) {
    return get("/api/v0/searches/" + id + "?includeResponses=true");
  };
  json running = poll("s-1");
  EXPECT_EQ(running["state"], "InProgress");
  EXPECT_EQ(running["responses"], json::array());
  EXPECT_FALSE(get("/api/v0/searches/s-1").contains("responses"));

  const json responses = json::parse(
      R"([{"username":"peer","uploadSpeed":5,"hasFreeUploadSlot":true,"files":[{"filename":"a\\b.flac","size":9}]}])");
  ASSERT_EQ(control("/control/search-responses/s-1", responses.dump()), 204);
  json ended = poll("s-1");
  EXPECT_EQ(ended["state"], "Completed, TimedOut");
  EXPECT_EQ(ended["isComplete"], true);
  EXPECT_EQ(ended["responses"], json::array());
  EXPECT_EQ(ended["responseCount"], 0);
  EXPECT_FALSE(ended.contains("endedAt"));
  json saved = poll("s-1");
  EXPECT_EQ(saved["state"], "Completed, TimedOut");
  EXPECT_EQ(saved["responses"], responses);
  EXPECT_EQ(saved["responseCount"], 1);
  EXPECT_EQ(saved["fileCount"], 1);
  EXPECT_TRUE(saved.contains("endedAt"));

  // A scripted search: in progress for its polls, then the end, then the save.
  ASSERT_EQ(
      control(
          "/control/search-script",
          json({{"searchText", "kind of blue"}, {"polls", 1}, {"responses", responses}}).dump()),
      204);
  ASSERT_EQ(call("POST", "/api/v0/searches", R"({"id":"s-2","searchText":"kind of blue"})").status,
            200);
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    json s = poll("s-2");
    seen.push_back(s["state"].get<std::string>() + (s.contains("endedAt") ? " saved" : "") + " " +
                   std::to_string(s["responses"].size()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"InProgress 0", "Completed, TimedOut 0",
                                            "Completed, TimedOut saved 1"}));

  // A forced state without "Completed" is served as it stands and is no end.
  ASSERT_EQ(call("POST", "/api/v0/searches", R"({"id":"s-3","searchText":"odd"})").status, 200);
  ASSERT_EQ(control("/control/search-state/s-3", "Errored"), 204);
  EXPECT_EQ(poll("s-3")["state"], "Errored");
  EXPECT_FALSE(poll("s-3").contains("endedAt"));
}

TEST_F(FakeSlskdApi, SearchesEndByThemselvesAfterTheirTimeout) {
  ASSERT_EQ(
      call("POST", "/api/v0/searches", R"({"id":"t-1","searchText":"slow","searchTimeout":5})")
          .status,
      200);
  std::vector<json> polls;
  ASSERT_TRUE(eventually([&] {
    polls.push_back(get("/api/v0/searches/t-1"));
    return polls.back().contains("endedAt");
  }));
  ASSERT_GE(polls.size(), 2u);
  EXPECT_EQ(polls.back()["state"], "Completed, TimedOut");
  // The first poll that saw the end came one before the save.
  EXPECT_EQ(polls[polls.size() - 2]["state"], "Completed, TimedOut");
  EXPECT_FALSE(polls[polls.size() - 2].contains("endedAt"));
}

// Two searches run at once; the others are listed "Queued" and start, their timeout with
// them, when a place frees; one stopped while queued found nothing.
TEST_F(FakeSlskdApi, TwoSearchesRunAtOnceAndTheOthersWaitQueued) {
  const json responses = json::parse(R"([{"username":"x","files":[]}])");
  ASSERT_EQ(
      control(
          "/control/search-script",
          json({{"searchText", "coltrane"}, {"polls", 1000000}, {"responses", responses}}).dump()),
      204);
  auto post = [&](const std::string& id, const std::string& text, int timeout) {
    auto posted = call("POST", "/api/v0/searches",
                       json({{"id", id}, {"searchText", text}, {"searchTimeout", timeout}}).dump());
    EXPECT_EQ(posted.status, 200);
    return json::parse(posted.body)["state"].get<std::string>();
  };
  auto state = [&](const std::string& id) {
    return get("/api/v0/searches/" + id)["state"].get<std::string>();
  };
  EXPECT_EQ(post("r-1", "coltrane", 600000), "InProgress");
  EXPECT_EQ(post("r-2", "quiet", 2000), "InProgress");
  EXPECT_EQ(post("q-1", "coltrane", 600000), "Queued");
  // Its timeout is half the one it waits behind: counted from its post, it would be over by
  // the time it ran.
  EXPECT_EQ(post("q-2", "quiet", 1000), "Queued");
  EXPECT_EQ(state("q-1"), "Queued");

  // Stopped while queued: cancelled, with none of the responses it would have had.
  EXPECT_EQ(call("PUT", "/api/v0/searches/q-1").status, 200);
  (void)get("/api/v0/searches/q-1");
  json stopped = get("/api/v0/searches/q-1?includeResponses=true");
  EXPECT_EQ(stopped["state"], "Completed, Cancelled");
  EXPECT_EQ(stopped["responses"], json::array());
  EXPECT_TRUE(stopped.contains("endedAt"));

  // The quiet one ends by its timeout and frees its place: the queued one starts, and its
  // own timeout with it.
  EXPECT_TRUE(eventually([&] { return state("r-2") == "Completed, TimedOut"; }));
  EXPECT_EQ(state("q-2"), "InProgress");
  EXPECT_TRUE(eventually([&] { return state("q-2") == "Completed, TimedOut"; }));
  EXPECT_EQ(state("r-1"), "InProgress");
}

TEST_F(FakeSlskdApi, PutStopsASearchAndDeleteOnlyForgetsIt) {
  // Responses the network has sent by the time the search is stopped.
  const json responses = json::parse(R"([{"username":"x","files":[]}])");
  ASSERT_EQ(
      control("/control/search-script",
              json({{"searchText", "coltrane"}, {"polls", 100}, {"responses", responses}}).dump()),
      204);
  for (const char* id : {"p-1", "d-1"})
    ASSERT_EQ(
        call("POST", "/api/v0/searches", json({{"id", id}, {"searchText", "coltrane"}}).dump())
            .status,
        200);
  EXPECT_EQ(get("/api/v0/searches/p-1")["state"], "InProgress");
  EXPECT_EQ(call("PUT", "/api/v0/searches/p-1").status, 200);
  json first = get("/api/v0/searches/p-1?includeResponses=true");
  json second = get("/api/v0/searches/p-1?includeResponses=true");
  EXPECT_EQ(first["state"], "Completed, Cancelled");
  EXPECT_EQ(first["responses"], json::array());
  EXPECT_EQ(second["state"], "Completed, Cancelled");
  EXPECT_EQ(second["responses"], responses);
  EXPECT_TRUE(second.contains("endedAt"));
  // Stopping an ended search changes nothing.
  EXPECT_EQ(call("PUT", "/api/v0/searches/p-1").status, 200);
  EXPECT_EQ(get("/api/v0/searches/p-1?includeResponses=true"), second);

  EXPECT_EQ(call("DELETE", "/api/v0/searches/d-1").status, 204);
  EXPECT_EQ(call("GET", "/api/v0/searches/d-1").status, 404);
  EXPECT_EQ(call("PUT", "/api/v0/searches/d-1").status, 404);
  std::map<std::string, std::pair<bool, bool>> marks;  // stopped, deleted
  for (const json& s : json::parse(daemon_.client().Get("/control/searches")->body))
    marks[s["id"].get<std::string>()] = {s["stopped"].get<bool>(), s["deleted"].get<bool>()};
  EXPECT_EQ(marks, (std::map<std::string, std::pair<bool, bool>>{{"p-1", {true, false}},
                                                                 {"d-1", {false, true}}}));

  // Bursts of searches until one finds another being started.
  std::atomic<int> n{0};
  EXPECT_TRUE(eventually([&] {
    std::vector<int> statuses(4);
    std::vector<std::thread> burst;
    for (int& status : statuses)
      burst.emplace_back([&] {
        status = call("POST", "/api/v0/searches",
                      json({{"id", "b" + std::to_string(n++)}, {"searchText", "x"}}).dump())
                     .status;
      });
    for (auto& t : burst) t.join();
    for (int status : statuses) EXPECT_TRUE(status == 200 || status == 429) << status;
    return std::ranges::count(statuses, 429) > 0;
  }));
}

// The search timeout counts from the last response: answers that keep coming keep a search
// running long past it, until a limit or a stop ends it; once they stop, it ends.
TEST_F(FakeSlskdApi, SearchesRunWhileTheirAnswersKeepComing) {
  const json answer = json::parse(
      R"({"username":"peer","uploadSpeed":5,"hasFreeUploadSlot":true,"files":[{"filename":"a.mp3","size":9}]})");
  auto stream = [&](const std::string& text, int every, std::optional<int> count) {
    json body = {{"searchText", text}, {"every", every}, {"response", answer}};
    if (count) body["count"] = *count;
    ASSERT_EQ(control("/control/search-stream", body.dump()), 204);
  };
  auto start = [&](const std::string& id, const std::string& text, json extra = json::object()) {
    extra["id"] = id;
    extra["searchText"] = text;
    ASSERT_EQ(call("POST", "/api/v0/searches", extra.dump()).status, 200);
  };
  auto saved = [&](const std::string& id) {
    json s;
    EXPECT_TRUE(eventually([&] {
      s = get("/api/v0/searches/" + id + "?includeResponses=true");
      return s.contains("endedAt");
    }));
    return s;
  };

  // Ten answers a timeout apart would have ended it long ago; still running, counted, unlisted.
  stream("popular", 5, std::nullopt);
  start("k-1", "popular", {{"searchTimeout", 50}, {"responseLimit", 100000}});
  json running;
  ASSERT_TRUE(eventually([&] {
    running = get("/api/v0/searches/k-1?includeResponses=true");
    return running.value("responseCount", 0) >= 20;
  }));
  EXPECT_EQ(running["state"], "InProgress");
  EXPECT_EQ(running["responses"], json::array());
  EXPECT_EQ(running["fileCount"], running["responseCount"]);
  ASSERT_EQ(call("PUT", "/api/v0/searches/k-1").status, 200);
  json stopped = saved("k-1");
  EXPECT_EQ(stopped["state"], "Completed, Cancelled");
  ASSERT_GE(stopped["responses"].size(), 20u);
  EXPECT_EQ(stopped["responses"].size(), stopped["responseCount"]);
  EXPECT_EQ(stopped["responses"][1]["username"], "peer-2");
  // Nothing comes after the stop.
  EXPECT_EQ(get("/api/v0/searches/k-1?includeResponses=true"), stopped);

  // The limits end it; so does the timeout once the answers stop.
  start("k-2", "popular", {{"responseLimit", 3}});
  json limited = saved("k-2");
  EXPECT_EQ(limited["state"], "Completed, ResponseLimitReached");
  EXPECT_EQ(limited["responses"].size(), 3u);
  start("k-3", "popular", {{"fileLimit", 4}});
  EXPECT_EQ(saved("k-3")["state"], "Completed, FileLimitReached");
  stream("a few", 5, 4);
  start("k-4", "a few", {{"searchTimeout", 50}});
  json quiet = saved("k-4");
  EXPECT_EQ(quiet["state"], "Completed, TimedOut");
  EXPECT_EQ(quiet["responses"].size(), 4u);
}

}  // namespace
}  // namespace cv::slsk
