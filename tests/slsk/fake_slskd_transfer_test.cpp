// The fake daemon's transfers: enqueues and their refusals, deletes, the ends of downloads
// and what a restart does to uploads.

#include <gtest/gtest.h>

#include "fake_slskd_fixture.hpp"

namespace cv::slsk {
namespace {

using namespace fake_test;

// The download records as the daemon lists them, by file name.
std::map<std::string, json> listed(const json& groups) {
  // Names are the only key, so a second record for the same file replaces the first, whoever the
  // peer is. Callers index the result with [], which yields a null json for a file not listed: a
  // state comparison then simply fails, and polling goes on.
  std::map<std::string, json> out;
  // The groups are const here, so [] cannot add a missing key: each group must carry `directories`
  // and each directory `files`.
  for (const json& g : groups)
    for (const json& d : g["directories"])
      for (const json& t : d["files"]) out[t["filename"].get<std::string>()] = t;
  return out;
}

// Three files take three routes: the first is cancelled and then hidden by id, the second is
// cancelled and hidden by the bulk clear, and the third stays unfinished until the restart. Later
// steps count on the states left by earlier ones.
TEST_F(FakeSlskdApi, DeletesCancelLaterAndHideOnlyFinishedTransfers) {
  // The slash in the name is sent as %2F so that the user stays one path segment; the listing
  // below must show it decoded, as AC/DC.
  const std::string user = "/api/v0/transfers/downloads/AC%2FDC";
  auto enqueued = call("POST", user,
                       R"([{"filename":"Music\\Album\\01.flac","size":1000},)"
                       R"({"filename":"Music\\Album\\02.flac","size":10},)"
                       R"({"filename":"Music\\Album\\03.flac","size":10}])");
  ASSERT_EQ(enqueued.status, 201);
  json reply = enqueued.value();
  ASSERT_EQ(reply["enqueued"].size(), 3u);
  EXPECT_EQ(reply["failed"], json::array());
  std::map<std::string, std::string> id;
  // The ids are picked by file name, so the test does not depend on the order of the reply.
  for (const json& t : reply["enqueued"])
    id[t["filename"].get<std::string>()] = t["id"].get<std::string>();
  const std::string one = id["Music\\Album\\01.flac"];
  const std::string two = id["Music\\Album\\02.flac"];
  const std::string three = id["Music\\Album\\03.flac"];

  json groups = get("/api/v0/transfers/downloads");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["username"], "AC/DC");
  EXPECT_EQ(groups[0]["directories"][0]["directory"], "Music\\Album");
  EXPECT_EQ(groups[0]["directories"][0]["fileCount"], 3);
  EXPECT_EQ(listed(groups)["Music\\Album\\01.flac"]["state"], "Queued, Locally");

  // A file with an unfinished transfer cannot be enqueued again.
  auto again = call("POST", user, R"([{"filename":"Music\\Album\\01.flac","size":1000}])");
  ASSERT_EQ(again.status, 201);
  EXPECT_EQ(again.value()["enqueued"], json::array());
  EXPECT_EQ(again.value()["failed"].size(), 1u);

  // A malformed id is refused, but a well-formed id that matches nothing still gets 204, so that
  // status alone does not prove a transfer was there.
  EXPECT_EQ(call("DELETE", user + "/not-a-guid").status, 400);
  EXPECT_EQ(call("DELETE", user + "/0b2d7f3c-1111-4222-8333-444455556666").status, 204);

  // Without remove: cancelled a moment later, still listed.
  EXPECT_EQ(call("DELETE", user + "/" + one).status, 204);
  // The 204 can arrive before the cancellation has happened, so the state is polled.
  ASSERT_TRUE(eventually([&] {
    return listed(get("/api/v0/transfers/downloads"))["Music\\Album\\01.flac"]["state"] ==
           "Completed, Cancelled";
  }));
  // The whole record is kept, `endedAt` included, so that the comparison after the second DELETE
  // would catch any field it changed.
  json cancelled = listed(get("/api/v0/transfers/downloads"))["Music\\Album\\01.flac"];
  EXPECT_TRUE(cancelled.contains("endedAt"));
  // Finished: a DELETE leaves it as it is, a DELETE with remove hides it.
  EXPECT_EQ(call("DELETE", user + "/" + one).status, 204);
  EXPECT_EQ(listed(get("/api/v0/transfers/downloads"))["Music\\Album\\01.flac"], cancelled);
  EXPECT_EQ(call("DELETE", user + "/" + one + "?remove=true").status, 204);
  EXPECT_EQ(listed(get("/api/v0/transfers/downloads")).count("Music\\Album\\01.flac"), 0u);
  // Unfinished with remove: only cancelled, and still listed.
  EXPECT_EQ(call("DELETE", user + "/" + two + "?remove=true").status, 204);
  // The second file must have finished before the bulk clear, which would otherwise leave it
  // listed and make the count below 2.
  ASSERT_TRUE(eventually([&] {
    return listed(get("/api/v0/transfers/downloads"))["Music\\Album\\02.flac"]["state"] ==
           "Completed, Cancelled";
  }));

  // The bulk clear hides every finished one, whatever its end; the unfinished one stays.
  EXPECT_EQ(call("DELETE", "/api/v0/transfers/downloads/all/completed").status, 204);
  auto left = listed(get("/api/v0/transfers/downloads"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->second["id"], three);
  EXPECT_EQ(left.begin()->second["state"], "Queued, Locally");

  // Hidden records are kept, across a restart too. The restart ends the unfinished one,
  // and once logged in the daemon enqueues its file again, as a new record.
  daemon_.restart();
  // Declared outside the lambda so that the checks below work on the very poll that passed. Four
  // records are the three enqueued above plus the one made anew for the third file.
  json records;
  ASSERT_TRUE(eventually([&] {
    records = json::parse(daemon_.client().Get("/control/downloads")->body);
    return records.size() == 4;
  }));
  std::map<std::string, bool> hidden;
  std::string renewed;
  for (const json& t : records) {
    hidden[t["id"].get<std::string>()] = t["hidden"].get<bool>();
    // The new record's id cannot be known beforehand, so it is the one that equals none of the
    // three. If there were none, `renewed` would stay empty and the map comparison would fail.
    if (t["id"] != one && t["id"] != two && t["id"] != three) renewed = t["id"];
  }
  EXPECT_EQ(hidden, (std::map<std::string, bool>{
                        {one, true}, {two, true}, {three, false}, {renewed, false}}));
  // Read by position and not through listed(): both records are for 03.flac, and a map by name
  // would keep only one of them.
  const auto files = get("/api/v0/transfers/downloads")[0]["directories"][0]["files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["id"], three);
  EXPECT_EQ(files[0]["state"], "Completed, Errored");
  EXPECT_EQ(files[0]["exception"], "Application shut down");
  EXPECT_TRUE(files[0].contains("endedAt"));
  EXPECT_EQ(files[1]["filename"], "Music\\Album\\03.flac");
  EXPECT_EQ(files[1]["state"], "Queued, Locally");
}

// One file is carried to success and the other through three failures. Then a second pair covers a
// name clash and a rejection.
TEST_F(FakeSlskdApi, AdvancedDownloadsEndAsTheDaemonEndsThem) {
  const std::string user = "/api/v0/transfers/downloads/ann";
  ASSERT_EQ(call("POST", user,
                 R"([{"filename":"p\\Album\\good.flac","size":8},)"
                 R"({"filename":"p\\Album\\bad.flac","size":8}])")
                .status,
            201);
  // An order without a filename moves every download that can take the step. The reply lists those
  // moved; a failed request gives a null json, whose size is 0, so it shows as a wrong count where
  // some were expected.
  auto advance = [&](const json& order) {
    auto res =
        daemon_.client().Post("/control/downloads/advance", order.dump(), "application/json");
    return res && res->status == 200 ? json::parse(res->body) : json();
  };
  EXPECT_EQ(advance({{"to", "queued_locally"}}).size(), 2u);
  EXPECT_EQ(listed(get("/api/v0/transfers/downloads"))["p\\Album\\bad.flac"]["state"],
            "Queued, Locally");
  EXPECT_EQ(advance({{"to", "initializing"}}).size(), 2u);
  EXPECT_EQ(advance({{"to", "in_progress"}}).size(), 2u);
  // The completion is saved first; the file comes a move time later. Each failure waits
  // for the test here, as a retry waits for its delay.
  ASSERT_EQ(control("/control/downloads/timing", R"({"move_ms":600000,"retry_gap_ms":600000})"),
            204);
  json done =
      advance({{"to", "completed"}, {"filename", "p\\Album\\good.flac"}, {"content", "ok"}});
  ASSERT_EQ(done.size(), 1u);
  // Only the last remote folder is kept: p\Album\good.flac lands in downloads/Album. That is why
  // q\Album\good.flac clashes with it further down.
  const fs::path place = daemon_.dir() / "downloads/Album/good.flac";
  EXPECT_EQ(done[0]["path"], place.string());
  auto good = listed(get("/api/v0/transfers/downloads"))["p\\Album\\good.flac"];
  EXPECT_EQ(good["state"], "Completed, Succeeded");
  // Enqueued as 8 bytes, but the content given was "ok", so the record now says 2.
  EXPECT_EQ(good["size"], 2);  // the peer's real size
  EXPECT_TRUE(good.contains("endedAt"));
  // The move was set to take ten minutes, so this check cannot race with it; the settle order
  // below ends the wait.
  EXPECT_FALSE(fs::exists(place));
  ASSERT_EQ(control("/control/downloads/settle", "{}"), 204);
  ASSERT_TRUE(eventually([&] { return fs::exists(place) && cv::test::read_file(place) == "ok"; }));

  // Failures with attempts left are queued again after the retry gap; the third stays.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(advance({{"to", "failed"}}).size(), 1u);  // only the unfinished one moves
    auto bad = listed(get("/api/v0/transfers/downloads"))["p\\Album\\bad.flac"];
    EXPECT_EQ(bad["state"], "Completed, Errored");
    EXPECT_EQ(bad["attempts"], attempt);
    EXPECT_TRUE(bad["exception"].is_string());
    EXPECT_TRUE(bad.contains("endedAt"));
    ASSERT_EQ(control("/control/downloads/settle", "{}"), 204);
    if (attempt < 3) {
      ASSERT_TRUE(eventually([&] {
        // `bad` is replaced on each poll, so the check of `nextAttemptAt` after the loop reads the
        // same record that was seen queued.
        bad = listed(get("/api/v0/transfers/downloads"))["p\\Album\\bad.flac"];
        return bad["state"] == "Queued, Locally";
      }));
      EXPECT_TRUE(bad["nextAttemptAt"].is_string());
    }
  }
  // Settled with no attempt left, it stays failed.
  EXPECT_EQ(advance({{"to", "failed"}}).size(), 0u);
  // The last pass of the loop settled this failure as well, so a fourth attempt would have been
  // queued by now if one were allowed.
  EXPECT_EQ(listed(get("/api/v0/transfers/downloads"))["p\\Album\\bad.flac"]["state"],
            "Completed, Errored");

  // A name already taken is not overwritten: <name>_<UTC ticks>.<ext>. A rejection is never
  // retried.
  ASSERT_EQ(call("POST", user,
                 R"([{"filename":"q\\Album\\good.flac","size":3},)"
                 R"({"filename":"q\\Album\\no.flac","size":3}])")
                .status,
            201);
  ASSERT_EQ(control("/control/downloads/timing", R"({"move_ms":0})"), 204);
  json again =
      advance({{"to", "completed"}, {"filename", "q\\Album\\good.flac"}, {"content", "new"}});
  ASSERT_EQ(again.size(), 1u);
  const std::string renamed = again[0]["path"];
  // The number depends on the clock, so only its shape is checked: 18 digits starting with 6, as
  // in good_638000000000000000.flac.
  EXPECT_TRUE(
      std::regex_match(fs::path(renamed).filename().string(), std::regex(R"(good_6\d{17}\.flac)")))
      << renamed;
  EXPECT_EQ(fs::path(renamed).parent_path(), place.parent_path());
  ASSERT_TRUE(eventually([&] { return fs::exists(renamed); }));
  EXPECT_EQ(cv::test::read_file(renamed), "new");
  EXPECT_EQ(cv::test::read_file(place), "ok");
  // No filename is needed: the other three downloads have ended, so no.flac is the only one left
  // to move.
  EXPECT_EQ(advance({{"to", "rejected"}}).size(), 1u);
  // This would release a waiting retry, so finding the file still rejected afterwards shows that
  // none was planned.
  ASSERT_EQ(control("/control/downloads/settle", "{}"), 204);
  auto files = listed(get("/api/v0/transfers/downloads"));
  EXPECT_EQ(files["q\\Album\\no.flac"]["state"], "Completed, Rejected");
  for (const auto& [name, t] : files) EXPECT_TRUE(t.contains("endedAt")) << name;
  // Posted directly because advance() turns any status other than 200 into a null json and would
  // hide the 400.
  EXPECT_EQ(daemon_.client()
                .Post("/control/downloads/advance", R"({"to":"sideways"})", "application/json")
                ->status,
            400);

  // Null members are left out of a listing, as the daemon leaves them out.
  ASSERT_EQ(control("/control/uploads",
                    R"([{"username":"u","directories":[{"directory":"M","fileCount":1,"files":[)"
                    R"({"id":"6f1c1c8e-3d7e-4c4c-9c1e-2b7d1b1f0a01","username":"u",)"
                    R"("filename":"M\\a.flac","state":"InProgress","exception":null}]}]}])"),
            204);
  EXPECT_FALSE(listed(get("/api/v0/transfers/uploads"))["M\\a.flac"].contains("exception"));
}

TEST_F(FakeSlskdApi, EnqueuesRefuseWhatTheDaemonRefusesAndAnswerOnceThePeerIsReached) {
  const std::string user = "/api/v0/transfers/downloads/ann";
  // Parent folders are refused with either separator. The same name twice in one request gives 500
  // instead of 400.
  struct Case {
    const char* body;
    int status;
  } cases[] = {
      {"[]", 400},
      {R"([null])", 400},
      {R"([{"filename":"a\\..\\b.flac","size":1}])", 400},
      {R"([{"filename":"../b.flac","size":1}])", 400},
      {R"([{"filename":"a.flac","size":1},{"filename":"a.flac","size":1}])", 500},
  };
  for (const Case& c : cases) EXPECT_EQ(call("POST", user, c.body).status, c.status) << c.body;
  // Nothing is queued from a refused request, not even the first of the two equal names.
  EXPECT_TRUE(get("/api/v0/transfers/downloads").empty());

  // The answer comes once the peer is reached, and only then is the file queued.
  ASSERT_EQ(control("/control/downloads/timing", R"({"enqueue_ms":600000})"), 204);
  // The call blocks until the peer counts as reached, here ten minutes unless settled, so it needs
  // its own thread while the test looks on.
  std::thread slow(
      [&] { EXPECT_EQ(call("POST", user, R"([{"filename":"s.flac","size":1}])").status, 201); });
  // Without this wait the empty listing below could merely mean that the request had not arrived
  // yet.
  ASSERT_TRUE(eventually([&] {
    return json::parse(daemon_.client().Get("/control/downloads/timing")->body)["waiting"] == 1;
  }));
  EXPECT_TRUE(get("/api/v0/transfers/downloads").empty());
  // The delay is cut before the held request is released, so that the later enqueue in this test
  // does not wait ten minutes too.
  ASSERT_EQ(control("/control/downloads/timing", R"({"enqueue_ms":20})"), 204);
  ASSERT_EQ(control("/control/downloads/settle", "{}"), 204);
  slow.join();
  auto queued = listed(get("/api/v0/transfers/downloads"))["s.flac"];
  EXPECT_EQ(queued["state"], "Queued, Locally");
  // The count starts at 0 and the first failure makes it 1.
  EXPECT_EQ(queued["attempts"], 0);

  // A refused file is an empty object in `failed`.
  auto refused = call("POST", user, R"([{"filename":"s.flac","size":1}])");
  // The status is 201 even though nothing was queued; a caller has to look at `failed` to learn of
  // the refusal.
  ASSERT_EQ(refused.status, 201);
  EXPECT_EQ(refused.value()["failed"], json::array({json::object()}));
}

TEST_F(FakeSlskdApi, EnqueuesAreRefusedForOfflineUsersAndWhenTooManyRunAtOnce) {
  // Every user gets a browse listing, so the 404 for "gone" below comes from being offline and not
  // from a missing listing.
  ASSERT_EQ(control("/control/browse/*", R"({"directories":[],"lockedDirectories":[]})"), 204);
  ASSERT_EQ(control("/control/users/offline", R"(["gone"])"), 204);
  auto offline = call("POST", "/api/v0/transfers/downloads/gone", R"([{"filename":"a","size":1}])");
  EXPECT_EQ(offline.status, 500);
  EXPECT_FALSE(offline.body.empty());
  EXPECT_EQ(get("/api/v0/users/gone/status"),
            json::parse(R"({"isPrivileged":false,"presence":"Offline"})"));
  EXPECT_EQ(get("/api/v0/users/here/status")["presence"], "Online");
  EXPECT_EQ(call("GET", "/api/v0/users/gone/browse").status, 404);
  EXPECT_EQ(call("GET", "/api/v0/users/here/browse").status, 200);

  // Bursts of enqueues until one finds two already being handled.
  std::atomic<int> file{0};
  // Whether requests overlap depends on thread scheduling, so bursts of six are repeated until at
  // least one is answered with 429.
  EXPECT_TRUE(eventually([&] {
    std::vector<int> statuses(6);
    std::vector<std::thread> burst;
    // Each thread writes only its own element and the vector is never resized, so no lock is
    // needed. Capturing `status` by reference binds to the element, which outlives the loop pass.
    for (int& status : statuses)
      burst.emplace_back([&] {
        // The shared counter gives each request a fresh name, f0 to f5 in the first burst and f6
        // onwards in the next, so none repeats a file already queued.
        const std::string name = "f" + std::to_string(file++);
        status = call("POST", "/api/v0/transfers/downloads/peer",
                      R"([{"filename":")" + name + R"(","size":1}])")
                     .status;
      });
    // All threads must have ended before the statuses are read and before the vector goes out of
    // scope.
    for (auto& t : burst) t.join();
    for (int status : statuses) EXPECT_TRUE(status == 201 || status == 429) << status;
    return std::ranges::count(statuses, 429) > 0;
  }));
}

// A restart ends every unfinished upload for good: the peer must ask again.
TEST_F(FakeSlskdApi, UploadsARestartInterruptsAreNeverResumed) {
  const auto upload = [](const char* id, const char* name, const char* state) {
    return json{{"id", id},      {"username", "peer"},    {"filename", name},
                {"size", 10},    {"bytesTransferred", 4}, {"averageSpeed", 1.5},
                {"state", state}};
  };
  // One upload for each case: running, waiting and finished. The first two must be ended by the
  // restart and the third left alone.
  const json files = {
      upload("0d6f0a52-3c8e-4e8f-9a8e-6f1f2b3c4d5e", "M\\a.flac", "InProgress"),
      upload("1d6f0a52-3c8e-4e8f-9a8e-6f1f2b3c4d5e", "M\\b.flac", "Queued, Locally"),
      upload("2d6f0a52-3c8e-4e8f-9a8e-6f1f2b3c4d5e", "M\\c.flac", "Completed, Succeeded")};
  ASSERT_EQ(control("/control/uploads",
                    json::array({{{"username", "peer"},
                                  {"directories", {{{"directory", "M"}, {"files", files}}}}}})
                        .dump()),
            204);
  daemon_.restart();
  // This local copy hides the function listed() for the rest of the test; the records are checked
  // by position, in the order they were given.
  const auto listed = get("/api/v0/transfers/uploads")[0]["directories"][0]["files"];
  ASSERT_EQ(listed.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(listed[i]["state"], "Completed, Errored") << i;
    EXPECT_EQ(listed[i]["exception"], "Application shut down") << i;
    EXPECT_TRUE(listed[i].contains("endedAt")) << i;
  }
  // The whole record is compared: it was given without `endedAt`, and the restart must not add one
  // or touch any other field.
  EXPECT_EQ(listed[2], files[2]);
}

}  // namespace
}  // namespace cv::slsk
