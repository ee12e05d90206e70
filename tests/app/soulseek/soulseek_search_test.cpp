// Network searches through the commands, against the fake daemon program installed where the
// real one goes; the search history and the peer commands against the library alone.

#include <gtest/gtest.h>
#include <httplib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "cv/core/db/search_history.hpp"
#include "daemon/sidecar.hpp"
#include "fake_daemon_install.hpp"
#include "soulseek/daemon_status.hpp"
#include "soulseek/peer_commands.hpp"
#include "soulseek/peers.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

using cv::test::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using command_fixture::Answer;
using command_fixture::call_async;
using Json = nlohmann::ordered_json;

constexpr const char* kNotRunning = "Soulseek is not running — connect in Settings first";

// The fake daemon installed as the real one and started with slsk_setup; the test steers it
// through its control calls.
class SoulseekSearch : public command_fixture::CommandFixture {
 protected:
  // Installed before SetUp() runs, so slsk_setup finds a daemon already in place.
  SoulseekSearch() { test::install_fake_daemon(home_.path(), *state_); }
  // Runs while the inherited members are still alive, and also after a test that has stopped the
  // daemon itself.
  ~SoulseekSearch() override { slsk::stop_sidecar(app_); }

  void SetUp() override {
    Answer setup = call_async(app_, "slsk_setup", "{}");
    ASSERT_TRUE(setup.ok) << setup.body;
    // The address is known only once the setup has started the daemon, so the control client can't
    // be made earlier.
    control_ = std::make_unique<httplib::Client>(state_->sidecar.lock()->value().client.base_url);
  }

  // Control calls that change something answer 204 with no body; any other status fails the test.
  void post(const std::string& path, const Json& body) {
    auto res = control_->Post(path, body.dump(), "application/json");
    ASSERT_TRUE(res && res->status == 204) << path;
  }
  // A failed call gives null and records no failure. Null has size 0 and loops over nothing, so
  // callers see an empty list.
  Json get(const std::string& path) {
    auto res = control_->Get(path);
    return res && res->status == 200 ? Json::parse(res->body) : Json();
  }
  void script(const Json& how) { post("/control/search-script", how); }
  // Every search the daemon was asked to make, in order.
  Json searches() { return get("/control/searches"); }
  // Compares the path without its query string; the full form, query included, is in the record's
  // "target".
  Json requests(const std::string& method, const std::string& path) {
    Json out = Json::array();
    for (auto& r : get("/control/requests"))
      if (r["method"] == method && r["path"] == path) out.push_back(r);
    return out;
  }

  // Blocks until the command has answered, so a test that must act during a search runs this on
  // another thread.
  Answer search(const Json& args) { return call_async(app_, "slsk_search", args.dump()); }
  // A limit of -1 gives every row.
  Json history() { return run("search_history", R"({"limit":-1})").json(); }

  std::unique_ptr<httplib::Client> control_;
};

// The first file has no bitRate or length, which must come out as null and not as 0.
const Json kAnn = Json::parse(R"({"username":"ann","uploadSpeed":1200,"hasFreeUploadSlot":true,
  "queueLength":0,"files":[{"filename":"Music\\A\\01.flac","size":31000000,"extension":"flac"},
  {"filename":"Music\\A\\02.mp3","size":9000000,"bitRate":320,"length":241}]})");
// The same kind of record written as an array, its fields taken by position: username, upload
// speed, free slot, files.
const Json kBob = Json::parse(R"(["bob",0,false,[]])");

TEST_F(SoulseekSearch, AnswersTheResultsDeletesTheSearchAndRecordsTheQuery) {
  script({{"searchText", "blue train"},
          {"polls", 2},
          {"state", "Completed, TimedOut"},
          {"responses", Json::array({kAnn, kBob})}});
  Answer found = search({{"query", "blue train"}, {"limit", 50}, {"searchKey", "k1"}});
  ASSERT_TRUE(found.ok) << found.body;
  // Compared as text, so the order of the keys is checked too. Fields the reply doesn't carry,
  // such as queueLength and extension, are dropped.
  EXPECT_EQ(found.body,
            R"([{"username":"ann","upload_speed":1200,"has_free_slot":true,"files":[)"
            R"({"filename":"Music\\A\\01.flac","size":31000000,"bitrate":null,"length":null},)"
            R"({"filename":"Music\\A\\02.mp3","size":9000000,"bitrate":320,"length":241}]},)"
            R"({"username":"bob","upload_speed":0,"has_free_slot":false,"files":[]}])");

  // The body's keys in byte order, the identifier a version-4 UUID.
  Json posts = requests("POST", "/api/v0/searches");
  ASSERT_EQ(posts.size(), 1u);
  // The whole body has to match: the limit of 50 becomes responseLimit, and the searchKey is not
  // sent to the daemon.
  EXPECT_TRUE(std::regex_match(
      posts[0]["body"].get<std::string>(),
      std::regex(R"(\{"id":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",)"
                 R"("responseLimit":50,"searchText":"blue train"\})")))
      << posts[0]["body"];
  // Two polls in progress, one at its end state before the daemon saved the responses, one
  // with them saved, all without the responses; then one read of the responses.
  Json made = searches();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["polls"], 5);
  Json gets = requests("GET", "/api/v0/searches/" + made[0]["id"].get<std::string>());
  ASSERT_EQ(gets.size(), 5u);
  // The responses are asked for only in the fifth and last read, so i + 1 == 5 holds for i = 4
  // alone.
  for (std::size_t i = 0; i < gets.size(); ++i)
    EXPECT_EQ(gets[i]["target"].get<std::string>().ends_with("?includeResponses=true"),
              i + 1 == gets.size())
        << gets[i]["target"];
  EXPECT_EQ(made[0]["deleted"], true);
  EXPECT_EQ(made[0]["stopped"], false);

  // The entry for "k1" is gone once the search has been answered.
  EXPECT_TRUE(state_->running_searches.lock()->empty());
  {
    // The inner block releases the lock before the later searches, which have to record their
    // users in the same map.
    auto seen = state_->peer_last_seen.lock();
    EXPECT_TRUE(seen->contains("ann") && seen->contains("bob")) << seen->size();
  }
  Json rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["query"], "blue train");
  EXPECT_EQ(rows[0]["saved"], false);

  // Searched again: the same row, its saved mark kept.
  ASSERT_EQ(run("search_set_saved", Json{{"id", rows[0]["id"]}, {"saved", true}}.dump()).body,
            "null");
  ASSERT_TRUE(search({{"query", "blue train"}, {"limit", 50}}).ok);
  Json again = history();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["id"], rows[0]["id"]);
  EXPECT_EQ(again[0]["saved"], true);
  // Equal times are allowed, since both searches can fall within one tick of the clock.
  EXPECT_GE(again[0]["last_used"].get<std::int64_t>(), rows[0]["last_used"].get<std::int64_t>());

  // A history that can't be written still answers the results.
  sql("DROP TABLE searches");
  Answer unrecorded = search({{"query", "blue train"}, {"limit", 50}});
  EXPECT_TRUE(unrecorded.ok) << unrecorded.body;
}

TEST_F(SoulseekSearch, EndStatesAndMalformedResponsesFailWithoutHistory) {
  // Each case has its own search text, so one script can't answer another's search and the history
  // shows which cases were recorded. `responsesRaw` is sent as written, because a parsed Json
  // object can't hold the field `size` twice.
  struct Case {
    Json script;
    // Only the beginning is compared, which lets the last case leave out the column number at the
    // end of its message.
    std::string outcome;  // the reply, or the error text's beginning
  } cases[] = {
      {{{"searchText", "limit reached"},
        {"state", "Completed, ResponseLimitReached"},
        {"responses", Json::array({kBob})}},
       R"([{"username":"bob","upload_speed":0,"has_free_slot":false,"files":[]}])"},
      {{{"searchText", "no responses"}, {"polls", 1}}, "[]"},
      {{{"searchText", "stopped elsewhere"},
        {"state", "Completed, Cancelled"},
        {"responses", Json::array({kAnn})}},
       "search failed: search ended in state 'Completed, Cancelled'"},
      {{{"searchText", "errored"}, {"state", "Completed, Errored"}},
       "search failed: search ended in state 'Completed, Errored'"},
      {{{"searchText", "null"}, {"responsesRaw", "null"}},
       "slskd api error: malformed search responses: responses: invalid type: null, expected a "
       "sequence"},
      {{{"searchText", "no speed"},
        {"responses", Json::parse(R"([{"username":"x","hasFreeUploadSlot":true,"files":[]}])")}},
       "slskd api error: malformed search responses: responses[0]: missing field `uploadSpeed`"},
      {{{"searchText", "twice"},
        {"responsesRaw",
         R"([{"username":"x","uploadSpeed":1,"hasFreeUploadSlot":true,"files":[{"filename":"f","size":1,"size":2}]}])"}},
       "slskd api error: malformed search responses: duplicate field `size` at line 1 column "},
  };
  std::vector<std::string> recorded;
  for (const Case& c : cases) {
    const std::string text = c.script["searchText"];
    script(c.script);
    Answer a = search({{"query", text}, {"limit", 10}});
    const std::string got = a.ok ? a.body : a.error();
    EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome) << text;
    // An empty result still counts as a success, so "no responses" is recorded beside "limit
    // reached".
    if (a.ok) recorded.push_back(text);
  }
  std::vector<std::string> queries;
  for (auto& row : history()) queries.push_back(row["query"]);
  // The history lists the latest use first, so both lists are sorted before they are compared.
  std::ranges::sort(queries);
  std::ranges::sort(recorded);
  EXPECT_EQ(queries, recorded);
  EXPECT_EQ(recorded, (std::vector<std::string>{"limit reached", "no responses"}));
  // Only the failures' users went unseen: bob answered the one search with results.
  EXPECT_EQ(state_->peer_last_seen.lock()->size(), 1u);
}

TEST_F(SoulseekSearch, ACancelEndsTheWaitAndDeletesTheSearch) {
  // The scripted state is not an end state, so nothing but a cancel or the deadline can finish
  // this search.
  script({{"searchText", "forever"}, {"state", "InProgress"}});
  // The search blocks its thread, which leaves this one free to cancel it.
  auto answer = std::async(std::launch::async, [&] {
    return search({{"query", "forever"}, {"limit", 10}, {"searchKey", "k"}});
  });
  // Waits for at least one poll, so the cancel meets a search the daemon already knows and not one
  // still being sent.
  ASSERT_TRUE(eventually([&] {
    Json made = searches();
    return made.size() == 1 && made[0]["polls"].get<int>() >= 1;
  }));
  // A key that no search holds changes nothing.
  EXPECT_EQ(run("slsk_search_cancel", R"({"searchKey":"other"})").body, "null");
  {
    // Each running search has a flag under its key, and it must still be false after the cancel
    // for another key. The block gives the lock back before the next cancel, which needs the same
    // map.
    auto running = state_->running_searches.lock();
    ASSERT_TRUE(running->contains("k"));
    EXPECT_FALSE(running->at("k")->load());
  }
  EXPECT_EQ(run("slsk_search_cancel", R"({"searchKey":"k"})").body, "null");
  // Without the cancel it would go on polling until its own deadline and time out.
  Answer cancelled = answer.get();
  EXPECT_EQ(cancelled.error(), "search failed: search cancelled");
  // Stopped on the network, then deleted: a DELETE alone would leave it running there.
  EXPECT_EQ(searches()[0]["stopped"], true);
  EXPECT_EQ(searches()[0]["deleted"], true);
  EXPECT_TRUE(state_->running_searches.lock()->empty());
  // A cancelled search leaves no trace: neither its query nor any user is recorded.
  EXPECT_EQ(history(), Json::array());
  EXPECT_TRUE(state_->peer_last_seen.lock()->empty());
}

// The daemon ends a search only once its answers stop coming: one that keeps answering is
// stopped at the deadline, and the user gets what it found, recorded like any search.
TEST_F(SoulseekSearch, ASearchStillAnsweringAtTheDeadlineAnswersWhatItFound) {
  *state_->search_timing.lock() = {.deadline = 300ms, .poll_interval = 10ms};
  // The stream repeats kAnn with a number added to the name: ann-1, ann-2 and so on.
  post("/control/search-stream", {{"searchText", "popular"}, {"every", 10}, {"response", kAnn}});
  // The limit is far above what can arrive in time, so the deadline and not the limit ends the
  // search.
  Answer found = search({{"query", "popular"}, {"limit", 1000000}});
  ASSERT_TRUE(found.ok) << found.body;
  Json results = found.json();
  // One response per 10 ms over a deadline of 300 ms makes 300 / 10 = 30.
  ASSERT_GE(results.size(), 30u);
  EXPECT_EQ(results[0]["username"], "ann-1");
  EXPECT_EQ(results[0]["files"].size(), 2u);
  Json made = searches();
  ASSERT_EQ(made.size(), 1u);
  // A search cut off at the deadline has to be stopped before it is deleted, as after a cancel.
  EXPECT_EQ(made[0]["stopped"], true);
  EXPECT_EQ(made[0]["deleted"], true);
  EXPECT_EQ(history()[0]["query"], "popular");
  EXPECT_TRUE(state_->peer_last_seen.lock()->contains("ann-30"));
}

// The daemon runs two searches at once (here another client's) and keeps a third queued: its
// deadline runs from when it starts, so it is answered what it finds, not nothing.
TEST_F(SoulseekSearch, ASearchQueuedBehindTwoRunningIsAnsweredWhatItFinds) {
  *state_->search_timing.lock() = {.deadline = 300ms, .poll_interval = 10ms};
  // These two never reach an end state by themselves and so hold both of the daemon's places.
  script({{"searchText", "held"}, {"state", "InProgress"}});
  script({{"searchText", "blue train"}, {"polls", 2}, {"responses", Json::array({kAnn})}});
  // A copy, so the sidecar's lock is not held during the requests below.
  const cv::slsk::SlskClient daemon = state_->sidecar.lock()->value().client;
  // Sent straight to the daemon, as another client would, and not through slsk_search.
  for (const char* id : {"other-1", "other-2"}) {
    nlohmann::json body = {{"id", id}, {"searchText", "held"}};
    ASSERT_TRUE(cv::slsk::slskd_json_request(daemon, "POST", "/api/v0/searches", &body));
  }
  // Runs on its own thread because it can't finish until one of the held searches gives up its
  // place.
  auto answer = std::async(std::launch::async, [&] {
    return search({{"query", "blue train"}, {"limit", 10}});
  });
  // Polled past its deadline (a pause of 10 ms after each poll), it is still waiting its turn.
  ASSERT_TRUE(eventually([&] {
    Json made = searches();
    // The searches come in the order they were made, so index 2 is the one under test. Forty polls
    // with 10 ms between them take about 400 ms, past the 300 ms deadline.
    return made.size() == 3 && made[2]["polls"].get<int>() >= 40;
  }));
  // The async policy starts the call at once, so timeout here means that it is still waiting and
  // not that it never began.
  EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(searches()[2]["stopped"], false);

  // The PUT stops the first held search, which frees a place. The queued one then starts, and its
  // own deadline begins.
  ASSERT_TRUE(cv::slsk::slskd_json_request(daemon, "PUT", "/api/v0/searches/other-1"));
  Answer found = answer.get();
  ASSERT_TRUE(found.ok) << found.body;
  Json results = found.json();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["username"], "ann");
  // It ended by itself, as scripted, and not by being stopped at the deadline.
  EXPECT_EQ(searches()[2]["stopped"], false);
}

TEST_F(SoulseekSearch, TheClientsErrorTextsReachTheAnswer) {
  script({{"searchText", "q"}});
  // A failure to create the search reads "search failed", and one while polling reads "slskd api
  // error". An empty `error` means the search must succeed.
  struct Case {
    const char* method;
    int status;
    const char* body;
    std::string error;  // {path} stands for the poll's path
  } cases[] = {
      {"POST", 401, "Unauthorized", "search failed: 401 Unauthorized: Unauthorized"},
      {"GET", 401, "Unauthorized", "slskd api error: 401 Unauthorized: Unauthorized"},
      {"GET", 599, "", "slskd api error: 599 <unknown status code>: "},
      {"GET", 204, "",
       "slskd api error: invalid JSON response from {path}: EOF while parsing a value at line 1 "
       "column 1"},
      // The daemon takes one new search at a time: a busy answer is asked again.
      {"POST", 429, "busy", ""},
  };
  for (const Case& c : cases) {
    // The override applies to one request only, so the search after a 429 succeeds on its second
    // try. The GET path is a pattern because the search's id isn't known yet.
    post("/control/override",
         {{"method", c.method},
          {"path", std::string(c.method) == "POST" ? "/api/v0/searches" : "/api/v0/searches/.+"},
          {"status", c.status},
          {"body", c.body},
          {"times", 1}});
    Answer a = search({{"query", "q"}, {"limit", 10}});
    std::string expected = c.error;
    // The placeholder is 6 characters long. It is filled in after the search, from the id of the
    // last one the daemon was given.
    if (auto at = expected.find("{path}"); at != std::string::npos)
      expected.replace(at, 6, "/api/v0/searches/" + searches().back()["id"].get<std::string>());
    EXPECT_EQ(a.ok ? "" : a.error(), expected) << c.method << " " << c.status;
  }
  // Five cases make one POST each, and the busy answer adds one more: 6.
  EXPECT_EQ(requests("POST", "/api/v0/searches").size(), std::size(cases) + 1);
  // The busy case alone succeeded, and it leaves a single row.
  EXPECT_EQ(history().size(), 1u);

  slsk::stop_sidecar(app_);
  EXPECT_EQ(search({{"query", "q"}, {"limit", 10}}).error(), kNotRunning);
}

using SearchHistory = command_fixture::CommandFixture;

TEST_F(SearchHistory, UpsertListSaveDeleteAndClear) {
  // The time is passed in and not read from a clock, so the order of the rows is fixed.
  auto record = [&](std::string_view query, std::int64_t at) {
    auto st = cv::core::db::record_search(*state_->library.lock(), query, at);
    ASSERT_TRUE(st) << st.error().chain();
  };
  record("a", 100);
  record("b", 200);
  record("c", 300);
  record("a", 400);
  record("A", 50);  // case counts
  // Writes each row as query, a star if saved, id, @ and time: a saved "c" with id 3, last used at
  // 500, gives "c*3@500 ".
  auto list = [&](std::string_view command, std::string_view args) {
    Answer a = run(std::string(command), args);
    EXPECT_TRUE(a.ok) << a.body;
    std::string out;
    for (auto& row : a.json())
      out += fmt::format("{}{}{}@{} ", row["query"].get<std::string>(),
                         row["saved"].get<bool>() ? "*" : "", row["id"].get<int>(),
                         row["last_used"].get<int>());
    return out;
  };
  // The newest use comes first. The second "a" updated row 1 to time 400 without adding a row, yet
  // it used up a number: the next new row, "A", has id 5 and not 4.
  EXPECT_EQ(list("search_history", R"({"limit":10})"), "a1@400 c3@300 b2@200 A5@50 ");
  EXPECT_EQ(list("search_history", R"({"limit":2})"), "a1@400 c3@300 ");
  // Zero gives no rows, while a negative limit gives all of them.
  EXPECT_EQ(list("search_history", R"({"limit":0})"), "");
  EXPECT_EQ(list("search_history", R"({"limit":-1})"), "a1@400 c3@300 b2@200 A5@50 ");
  EXPECT_EQ(run("search_history", R"({"limit":1})").body,
            R"([{"id":1,"query":"a","saved":false,"last_used":400}])");

  EXPECT_EQ(run("search_set_saved", R"({"id":3,"saved":true})").body, "null");
  // Row 2 is marked and unmarked again, so it must be missing from the saved list below.
  EXPECT_EQ(run("search_set_saved", R"({"id":2,"saved":true})").body, "null");
  EXPECT_EQ(run("search_set_saved", R"({"id":2,"saved":false})").body, "null");
  record("c", 500);  // a new use keeps the mark
  EXPECT_EQ(list("search_saved", "{}"), "c*3@500 ");
  // Ids that no row has change nothing.
  EXPECT_EQ(run("search_set_saved", R"({"id":99,"saved":true})").body, "null");
  EXPECT_EQ(run("search_delete", R"({"id":99})").body, "null");
  EXPECT_EQ(list("search_history", R"({"limit":-1})"), "c*3@500 a1@400 b2@200 A5@50 ");

  EXPECT_EQ(run("search_delete", R"({"id":1})").body, "null");
  EXPECT_EQ(list("search_history", R"({"limit":-1})"), "c*3@500 b2@200 A5@50 ");
  // Clearing removes only the unsaved rows; "c" stays and has to be deleted by its id.
  EXPECT_EQ(run("search_clear_history", "{}").body, "null");
  EXPECT_EQ(list("search_history", R"({"limit":-1})"), "c*3@500 ");
  EXPECT_EQ(run("search_delete", R"({"id":3})").body, "null");
  EXPECT_EQ(run("search_saved", "{}").body, "[]");

  // With the table gone each command has to fail with its own text and not answer an empty list.
  sql("DROP TABLE searches");
  EXPECT_EQ(run("search_history", R"({"limit":1})").error(), "preparing search history");
  EXPECT_EQ(run("search_saved", "{}").error(), "preparing saved searches");
  EXPECT_EQ(run("search_set_saved", R"({"id":1,"saved":true})").error(), "updating saved search");
  EXPECT_EQ(run("search_delete", R"({"id":1})").error(), "deleting search");
  EXPECT_EQ(run("search_clear_history", "{}").error(), "clearing search history");
  // No daemon, no request: the fixed text.
  EXPECT_EQ(call_async(app_, "slsk_search", R"({"query":"q","limit":1})").error(), kNotRunning);
}

TEST_F(SearchHistory, PeerStatusesTurnOfflineAtFiveMinutes) {
  // A fixed time passed to peer_statuses_json makes the limit exact: five minutes are 300,000 ms,
  // so 299,999 is online and 300,000 is offline.
  const std::uint64_t now = 1'700'000'000'000;
  {
    auto seen = state_->peer_last_seen.lock();
    (*seen)["near"] = now - 299'999;
    (*seen)["edge"] = now - 300'000;
    (*seen)["ahead"] = now + 5'000;
  }
  // One entry per name asked for, in the order asked, repeats included. A name not in the map gets
  // null. "ahead" lies 5,000 ms in the future and comes out as 0, where a plain unsigned
  // subtraction would wrap to a huge age.
  EXPECT_EQ(slsk::peer_statuses_json(*state_, {"near", "edge", "never", "ahead", "near"}, now),
            R"([{"last_seen_ms":299999,"online":true,"username":"near"},)"
            R"({"last_seen_ms":300000,"online":false,"username":"edge"},)"
            R"({"last_seen_ms":null,"online":false,"username":"never"},)"
            R"({"last_seen_ms":0,"online":true,"username":"ahead"},)"
            R"({"last_seen_ms":299999,"online":true,"username":"near"}])");

  // An empty name is ignored. The map then holds near, edge, ahead and live, which makes 4; asking
  // about "never" added nothing.
  slsk::touch_recent(*state_, "");
  slsk::touch_recent(*state_, "live");
  EXPECT_EQ(state_->peer_last_seen.lock()->size(), 4u);
  // The command takes the current time itself, so the age is only bounded here and not compared
  // exactly.
  Json live = run("slsk_peer_statuses", R"({"usernames":["live"]})").json();
  EXPECT_EQ(live[0]["online"], true);
  EXPECT_LT(live[0]["last_seen_ms"].get<std::int64_t>(), 300000);
  EXPECT_EQ(run("slsk_peer_statuses", R"({"usernames":[]})").body, "[]");
}

// A stream of new names keeps a bounded set: those seen longest ago go first.
TEST_F(SearchHistory, ThePeersMapKeepsTheMostRecentNamesOnly) {
  {
    // Fills the map to the maximum plus the slack, with "peer 0" the oldest and each next name 1
    // ms newer. The block ends before touch_recent(), which takes the same lock.
    auto seen = state_->peer_last_seen.lock();
    for (std::size_t i = 0; i < slsk::kMaxPeers + slsk::kPeerSlack; ++i)
      (*seen)["peer " + std::to_string(i)] = 1'000 + i;
  }
  // One name more than maximum plus slack sets off the trimming, which cuts back to the maximum
  // and not just by one.
  slsk::touch_recent(*state_, "newcomer");
  auto seen = state_->peer_last_seen.lock();
  EXPECT_EQ(seen->size(), slsk::kMaxPeers);
  EXPECT_TRUE(seen->contains("newcomer"));
  EXPECT_FALSE(seen->contains("peer 0"));
  // The slack and the newcomer make 1000 + 1 = 1001 names too many, so "peer 0" to "peer 1000" go
  // and "peer 1001" is the oldest one kept.
  EXPECT_FALSE(seen->contains("peer 1000"));
  EXPECT_TRUE(seen->contains("peer 1001"));
  EXPECT_TRUE(seen->contains("peer 10999"));
}

TEST_F(SearchHistory, KnownPeersCountDownloadsInEveryState) {
  EXPECT_EQ(run("slsk_known_peers").body, "[]");
  // Ann's two completed downloads and one failed count as 3, and Bob's queued one as 1. Order by
  // count and order by name agree on these rows, so the check doesn't tell them apart.
  sql("INSERT INTO transfers (username, filename, state) VALUES "
      "('bob', 'x', 'queued'), ('ann', 'a', 'completed'), ('ann', 'b', 'completed'), "
      "('ann', 'c', 'failed')");
  EXPECT_EQ(run("slsk_known_peers").body,
            R"([{"downloads":3,"username":"ann"},{"downloads":1,"username":"bob"}])");
  // A missing table is an error, unlike the empty one at the start, which gives an empty list.
  sql("DROP TABLE transfers");
  EXPECT_EQ(run("slsk_known_peers").error(), "preparing peer stats");
}

}  // namespace
}  // namespace corvane
