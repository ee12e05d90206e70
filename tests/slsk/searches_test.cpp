// Searches on the daemon: the strict reader of its responses, and the poll loop against the
// fake daemon, each search's course scripted by its text.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cv/base/json.hpp"
#include "cv/slsk/client/searches.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "fakes/running_fake.hpp"

namespace cv::slsk {
namespace {

using namespace std::chrono_literals;

// A failed read is recorded as a test failure with its outermost message and yields an empty
// vector, so the caller's comparison still runs and reports too.
std::vector<SearchResult> read_ok(std::string_view responses) {
  auto value = cv::json::parse_strict_flat(responses);
  EXPECT_TRUE(value) << responses;
  auto read = read_search_results(*value);
  EXPECT_TRUE(read) << read.error().outermost();
  return read ? *read : std::vector<SearchResult>{};
}

// Returns "<read>" when the responses were accepted after all, so a case that expects an error
// fails with that word beside its expected text.
std::string read_error(std::string_view responses) {
  auto value = cv::json::parse_strict_flat(responses);
  EXPECT_TRUE(value) << responses;
  auto read = read_search_results(*value);
  return read ? "<read>" : read.error().outermost();
}

// The array form gives the members by position: username, upload speed, free slot, files, and
// within a file name, size, bit rate, length. The keys queueLength and extension are ignored, and
// a null bit rate and an absent length both read as none. The ogg file carries the largest values
// that fit, 2^64-1 for the size and 2^32-1 for the bit rate.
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

// One peer's nonsense bit rate or length empties that field only; the rest of the answer and
// every other answer stand.
TEST(SearchResults, ABitRateOrLengthOutOfRangeReadsAsNone) {
  // The bounds are those of an unsigned 32-bit number: 4294967296 is one too many and reads as
  // none, while the length 4294967295 of c.mp3 is kept. The files stay in the list with their
  // names and sizes.
  const auto results = read_ok(R"([
    {"username":"odd","uploadSpeed":1,"hasFreeUploadSlot":true,"files":[
      {"filename":"a.mp3","size":5,"bitRate":-1,"length":-300},
      {"filename":"b.mp3","size":6,"bitRate":4294967296,"length":18446744073709551615},
      {"filename":"c.mp3","size":7,"bitRate":-9223372036854775808,"length":4294967295}]},
    ["fine",2,false,[["d.flac",8,-5,200]]]
  ])");
  const std::vector<SearchResult> expected = {
      {"odd",
       1,
       true,
       {{"a.mp3", 5, std::nullopt, std::nullopt},
        {"b.mp3", 6, std::nullopt, std::nullopt},
        {"c.mp3", 7, std::nullopt, 4294967295u}}},
      {"fine", 2, false, {{"d.flac", 8, std::nullopt, 200u}}},
  };
  EXPECT_EQ(results, expected);
}

// Unlike a number out of range, a value of the wrong type is refused even for an optional member:
// the length "3:20" fails the whole read, as does a negative size or upload speed.
TEST(SearchResults, RefuseWhatDoesNotFitNamingTheMember) {
  const std::string ok_file = R"({"filename":"f","size":1})";
  auto one = [](std::string_view result) { return "[" + std::string(result) + "]"; };
  // Puts the file under test after a good one, so its errors must name files[1]; a reader that
  // lost count or always named the first file would be caught.
  auto with_file = [&](std::string_view file) {
    return one(R"({"username":"u","uploadSpeed":1,"hasFreeUploadSlot":true,"files":[)" + ok_file +
               "," + std::string(file) + "]}");
  };
  // Each error starts with the path to the member, counted from 0. A member that is absent, or an
  // array of the wrong length, is reported at the object or array that should hold it, since it
  // has no path of its own.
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
      {with_file(R"({"filename":"g","size":1,"length":"3:20"})"),
       R"(responses[0].files[1].length: invalid type: string "3:20", expected u32)"},
      {with_file(R"(["g",1,null])"),
       "responses[0].files[1]: invalid length 3, expected struct SearchFile with 4 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.responses), c.error) << c.responses;
}

using Json = nlohmann::json;
using cv::test::RunningFake;

// Fast polls; only the cases that are meant to time out get a short deadline.
constexpr SearchTiming kQuick{.deadline = 30s, .poll_interval = 10ms};
// At one poll every 10 ms, the 200 ms deadline leaves room for about 20 polls before the search
// counts as expired.
constexpr SearchTiming kExpiring{.deadline = 200ms, .poll_interval = 10ms, .stop_grace = 200ms};

// One result holding one file: a search that reads it back reports "1 results" in the outcome
// texts below.
constexpr std::string_view kAnswer =
    R"([{"username":"ann","uploadSpeed":5,"hasFreeUploadSlot":true,"files":[{"filename":"a.flac","size":9}]}])";

// A search's course on the daemon: `polls` GETs while it runs, then its end state, its
// responses saved one GET later.
Json ends_as(std::string_view state, std::string_view responses = "[]", int polls = 0) {
  // The responses are parsed here, so they must be valid JSON. Replies that a JSON value cannot
  // hold, such as one with a key given twice, go through answers() as raw text.
  return {{"polls", polls}, {"state", state}, {"responses", Json::parse(responses)}};
}
// Every GET of the search answered with this text.
Json answers(std::string_view reply) {
  // The reply stays a string inside the course, so duplicate keys and replies of the wrong shape
  // reach the client exactly as written.
  return {{"polls", 0}, {"reply", reply}};
}

// Takes the course by value because it adds the search text, the key by which the fake matches a
// course to a search. It has to run before the search is posted.
void script(const RunningFake& fake, std::string_view text, Json course) {
  course["searchText"] = text;
  EXPECT_EQ(fake.control("POST", "/control/search-script", course).status, 204) << text;
}
// An injected reply takes the place of the daemon's own for requests of the given method and path.
// With "times" it is used up after that many requests; without it, it stays until the overrides
// are deleted.
void fault(const RunningFake& fake, const Json& injected) {
  EXPECT_EQ(fake.control("POST", "/control/override", injected).status, 204) << injected;
}

// Keeps the order in which the requests arrived, so callers can tell the first from the last by
// index.
std::vector<Json> of_method(const Json& requests, std::string_view method) {
  std::vector<Json> out;
  for (const Json& r : requests)
    if (r["method"] == method) out.push_back(r);
  return out;
}

// The daemon's record of the search made for that text: polls, stopped, deleted.
Json search_record(const RunningFake& fake, std::string_view text) {
  // The fake still lists a search after its deletion, with the deleted mark set, which is why the
  // tests can look it up afterwards. If several searches share a text, the last one listed wins.
  Json found;
  for (const Json& s : fake.control_json("GET", "/control/searches"))
    if (s["searchText"] == text) found = s;
  return found;
}

// The quotes in the search text show that it is escaped in the JSON body and still matches its
// script on the daemon.
TEST(Searches, PostThenPollTheStateUntilTheEndIsSavedThenReadTheResponsesOnce) {
  RunningFake fake;
  const std::string text = "blue \"train\"";
  // Two polls while it runs, one that sees the end state before the responses are saved,
  // one that sees them saved.
  script(fake, text, ends_as("Completed, TimedOut", kAnswer, 2));
  auto found = slsk_start_search(fake.client(), text, 250, nullptr, kQuick);
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].files[0].filename, "a.flac");

  // Taking the requests also empties the fake's log, so they are kept in a local and sorted by
  // method from there.
  const Json requests = fake.take_requests();
  auto posts = of_method(requests, "POST");
  ASSERT_EQ(posts.size(), 1u);
  std::smatch m;
  // The match results point into this string, so it must be a named variable that outlives them.
  const std::string body = posts[0]["body"];
  // The whole body has to match, so an extra key or another key order fails. The id must be a
  // random UUID in lower case: version digit 4, then a group starting with 8, 9, a or b. It is
  // captured to check the later requests against it.
  ASSERT_TRUE(std::regex_match(
      body, m,
      std::regex(
          R"re(\{"id":"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})",)re"
          R"re("responseLimit":250,"searchText":"blue \\"train\\""\})re")))
      << body;
  const std::string id = m[1];
  EXPECT_EQ(posts[0]["headers"].value("content-type", ""), "application/json");
  auto gets = of_method(requests, "GET");
  // Two polls while running, one that sees the end unsaved, one that sees it saved, and one more
  // for the responses: 2 + 1 + 1 + 1 = 5.
  ASSERT_EQ(gets.size(), 5u);
  // The bound leaves out the last request: the polls ask for the state alone, and only the final
  // GET asks for the responses.
  for (std::size_t i = 0; i + 1 < gets.size(); ++i)
    EXPECT_EQ(gets[i]["target"], "/api/v0/searches/" + id) << i;
  EXPECT_EQ(gets.back()["target"], "/api/v0/searches/" + id + "?includeResponses=true");
  auto deletes = of_method(requests, "DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0]["target"], "/api/v0/searches/" + id);
  // A PUT is how a search is stopped; one that ended by itself must be deleted without it.
  EXPECT_TRUE(of_method(requests, "PUT").empty());
  const Json record = search_record(fake, text);
  EXPECT_EQ(record["id"], id);
  EXPECT_EQ(record["deleted"], true);
  EXPECT_EQ(record["stopped"], false);
}

TEST(Searches, EndStatesMalformedRepliesAndTheTimeout) {
  // The cases fall into three groups. A search saved in a Completed state is deleted, even when it
  // failed or its responses cannot be read. A reply that never shows a saved end runs into the
  // deadline. A failed poll, or an end state without the word Completed, gives up at once and
  // leaves the search on the daemon.
  struct Case {
    const char* name;  // also the search text
    Json course;
    Json poll_fault;      // an override of the GETs, when not null
    std::string outcome;  // the error's display, or "N results"
    bool deleted;
  } cases[] = {
      {"limits reached are ordinary ends", ends_as("Completed, ResponseLimitReached", kAnswer),
       nullptr, "1 results", true},
      {"ended without responses", ends_as("Completed, TimedOut"), nullptr, "0 results", true},
      {"saved with no responses member",
       answers(R"({"state":"Completed, TimedOut","endedAt":"2026-12-16T12:00:00"})"), nullptr,
       "0 results", true},
      {"errored", ends_as("Completed, Errored"), nullptr,
       "search failed: search ended in state 'Completed, Errored'", true},
      {"stopped by someone else", ends_as("Completed, Cancelled", kAnswer), nullptr,
       "search failed: search ended in state 'Completed, Cancelled'", true},
      {"an end word without Completed", ends_as("TimedOut"), nullptr,
       "search failed: search ended in state 'TimedOut'", false},
      {"responses never saved", answers(R"({"state":"Completed, TimedOut","responses":[]})"),
       nullptr, "request timed out", false},
      {"an array is no reply object", answers("[1]"), nullptr, "request timed out", false},
      {"no state at all", answers(R"({"responses":[]})"), nullptr, "request timed out", false},
      {"state not a text", answers(R"({"state":3})"), nullptr, "request timed out", false},
      {"null responses",
       {{"state", "Completed, TimedOut"}, {"responsesRaw", "null"}},
       nullptr,
       "slskd api error: malformed search responses: responses: invalid type: null, expected a "
       "sequence",
       true},
      {"a key given twice",
       answers(
           R"({"state":"Completed","endedAt":"x","responses":[{"username":"a","username":"b","uploadSpeed":1,"hasFreeUploadSlot":true,"files":[]}]})"),
       nullptr,
       "slskd api error: malformed search responses: duplicate field `username` at line 1 column "
       "79",
       true},
      // Duplicates of a running search are not its responses yet.
      {"a key given twice while running",
       ends_as("Completed, TimedOut", kAnswer),
       {{"status", 200},
        {"body", R"({"state":"InProgress","state":"InProgress"})"},
        {"content_type", "application/json"},
        {"times", 1}},
       "1 results",
       true},
      {"a failed poll",
       ends_as("Completed, TimedOut", kAnswer),
       {{"status", 500}, {"body", "boom"}, {"times", 1}},
       "slskd api error: 500 Internal Server Error: boom",
       false},
  };
  // All cases share one fake, so each name must be unique: it picks the script and later finds the
  // record.
  RunningFake fake;
  for (const Case& c : cases) {
    script(fake, c.name, c.course);
    if (!c.poll_fault.is_null()) {
      // The table entry is const, so the method and path are added to a copy. The path is a
      // pattern because the search id is made up at random inside the call and cannot be known
      // here.
      Json poll_fault = c.poll_fault;
      poll_fault["method"] = "GET";
      poll_fault["path"] = "/api/v0/searches/.+";
      fault(fake, poll_fault);
    }
    // Derived from the expected outcome and used twice: to choose the short deadline, so that only
    // these cases wait for it, and as the expected value of the stopped mark below.
    const bool expires = c.outcome == "request timed out";
    auto found =
        slsk_start_search(fake.client(), c.name, 10, nullptr, expires ? kExpiring : kQuick);
    // The count is put into the same string form as an error, so one comparison covers both; the
    // plural is fixed, hence "1 results".
    EXPECT_EQ(found ? fmt::format("{} results", found->size()) : found.error().display(), c.outcome)
        << c.name;
    const Json record = search_record(fake, c.name);
    EXPECT_EQ(record["deleted"], c.deleted) << c.name;
    // Only a search still unsaved at the deadline is stopped; it then stays on the daemon.
    EXPECT_EQ(record["stopped"], expires) << c.name;
    // Clears whatever override is left, so that it cannot answer the polls of the next case.
    fake.control("DELETE", "/control/override");
  }
}

// Queued behind two running searches: its deadline has not started, but a search the daemon
// never runs is cancelled at the queued limit, with words that say why.
TEST(Searches, ASearchKeptQueuedIsCancelledAtTheQueuedLimit) {
  // A million polls keep the held searches running for the whole test. They are posted directly,
  // without the poll loop, so nothing here waits for them or deletes them.
  RunningFake fake;
  script(fake, "held", ends_as("Completed, TimedOut", "[]", 1000000));
  for (const char* id : {"held-1", "held-2"}) {
    nlohmann::json body = {{"id", id}, {"searchText", "held"}, {"searchTimeout", 600000}};
    ASSERT_TRUE(cv::slsk::slskd_json_request(fake.client(), "POST", "/api/v0/searches", &body));
  }
  // This script would give one result as soon as it ran, so the error below also shows that the
  // search never left the queue.
  script(fake, "waiting", ends_as("Completed, TimedOut", kAnswer));
  auto found = slsk_start_search(fake.client(), "waiting", 10, nullptr,
                                 {.deadline = 50ms, .poll_interval = 10ms, .queued_limit = 300ms});
  // The 50 ms deadline is shorter than the 300 ms queued limit. Had it counted while the search
  // was queued, the outcome would be a timeout, not these words with 0.3 s in them.
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().display(),
            "search failed: the daemon kept it queued behind its other searches for 0.3 s");
  // Both marks are set here, whereas a search that expires unsaved at its deadline is stopped but
  // kept.
  const Json record = search_record(fake, "waiting");
  EXPECT_EQ(record["stopped"], true);
  EXPECT_EQ(record["deleted"], true);
  // The cancel must reach only the caller's own search and leave one that holds a place running.
  EXPECT_EQ(search_record(fake, "held")["stopped"], false);
}

TEST(Searches, PostFailuresAndTheClientsTexts) {
  RunningFake fake;
  // The three cases are a refusal by the daemon itself, a status without a known name, and a
  // success without a body. The second error ends in a colon and a space because the body after it
  // is empty; the third fails as JSON, not as a status.
  struct Case {
    bool known_key;
    Json post_fault;  // an override of the POST, when not null
    std::string error;
  } cases[] = {
      {false, nullptr, "search failed: 401 Unauthorized: Unauthorized"},
      {true, {{"status", 599}}, "search failed: 599 <unknown status code>: "},
      {true,
       {{"status", 204}},
       "slskd api error: invalid JSON from search endpoint: EOF while parsing a value at line 1 "
       "column 1"},
  };
  for (const Case& c : cases) {
    // A fresh client for each case, so the wrong key set in the first does not carry over.
    SlskClient client = fake.client();
    if (!c.known_key) client.api_key = "a key the daemon does not know";
    if (!c.post_fault.is_null()) {
      Json post_fault = c.post_fault;
      post_fault["method"] = "POST";
      post_fault["path"] = "/api/v0/searches";
      // One use is enough because these failures are not retried, and nothing is left over for the
      // next case.
      post_fault["times"] = 1;
      fault(fake, post_fault);
    }
    auto found = slsk_start_search(client, "q", 10, nullptr, kQuick);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().display(), c.error);
    const Json requests = fake.take_requests();
    // Exactly one POST and no GET: a search that could not be made is neither asked for again nor
    // polled.
    EXPECT_EQ(of_method(requests, "POST").size(), 1u) << c.error;
    EXPECT_TRUE(of_method(requests, "GET").empty()) << c.error;
  }
  // The injected replies took the daemon's place, so no search was made even for the POST answered
  // 204.
  EXPECT_EQ(fake.control_json("GET", "/control/searches"), Json::array());

  // A poll answered 204 fails as the client's JSON read fails for the same path.
  fault(fake, {{"method", "GET"}, {"path", "/api/v0/searches/s-1"}, {"status", 204}});
  // The override above has no "times" because two calls need it: this one and the direct read it
  // is compared with. The search s-1 was never made; the injected reply stands in for it.
  auto found = slsk_collect_results(fake.client(), "s-1", nullptr, kQuick);
  ASSERT_FALSE(found);
  const std::string path = "/api/v0/searches/s-1";
  EXPECT_EQ(found.error().display(), slskd_get_json(fake.client(), path).error().display());
  EXPECT_EQ(found.error().display(), "slskd api error: invalid JSON response from " + path +
                                         ": EOF while parsing a value at line 1 column 1");

  // Nothing is expected to listen on port 1, so the request fails without any reply. Only the kind
  // of error is compared, not its text. This call also runs with the default timing and no cancel
  // flag.
  SlskClient gone{"http://127.0.0.1:1", "key", "u", "p"};
  auto refused = slsk_start_search(gone, "q", 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SlskError::Kind::Http);
}

// A 429 is the one refusal here that is retried; other failed POSTs end the search at once.
TEST(Searches, ABusyDaemonIsAskedAgain) {
  RunningFake fake;
  script(fake, "q", ends_as("Completed, TimedOut", kAnswer));
  // The daemon takes one new search at a time and answers the others 429.
  fault(fake, {{"method", "POST"},
               {"path", "/api/v0/searches"},
               {"status", 429},
               {"body", "busy"},
               {"times", 2}});
  auto found = slsk_start_search(fake.client(), "q", 10, nullptr, kQuick);
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(found->size(), 1u);
  // Two refusals and the attempt that got through make three.
  EXPECT_EQ(of_method(fake.take_requests(), "POST").size(), 3u);

  fault(fake,
        {{"method", "POST"}, {"path", "/api/v0/searches"}, {"status", 429}, {"body", "busy"}});
  auto refused = slsk_start_search(fake.client(), "q", 10, nullptr, kQuick);
  // With every POST refused the retries must come to an end, and the last reply becomes the error.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "search failed: 429 Too Many Requests: busy");
  fake.control("DELETE", "/control/override");

  // Searches started together: the daemon's own 429s are waited out, each is made once.
  const std::vector<std::string> texts = {"together 1", "together 2", "together 3"};
  for (const std::string& text : texts) script(fake, text, ends_as("Completed, TimedOut", kAnswer));
  // Sized before the threads start: each writes only its own element and the vector never grows,
  // so no lock is needed.
  std::vector<std::string> outcomes(texts.size());
  {
    // The inner block is what makes the results readable: leaving it destroys the jthreads, which
    // joins them, so every outcome is written before the checks below.
    std::vector<std::jthread> starts;
    for (std::size_t i = 0; i < texts.size(); ++i)
      starts.emplace_back([&, i] {
        auto got = slsk_start_search(fake.client(), texts[i], 10, nullptr, kQuick);
        outcomes[i] = got ? fmt::format("{} results", got->size()) : got.error().display();
      });
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(outcomes[i], "1 results") << texts[i];
    EXPECT_EQ(search_record(fake, texts[i])["deleted"], true) << texts[i];
  }
  // Counted by prefix because the earlier search "q" is in the same list. Three texts must give
  // three searches: a retry after a 429 must not make a second one.
  std::size_t made = 0;
  for (const Json& s : fake.control_json("GET", "/control/searches"))
    made += s["searchText"].get<std::string>().starts_with("together") ? 1 : 0;
  EXPECT_EQ(made, texts.size());
}

// A search whose answers keep coming is never ended by the daemon: at the deadline it is
// stopped, and what it had found by then is answered once saved.
TEST(Searches, ASearchStillAnsweringAtTheDeadlineIsStoppedAndAnswersWhatItFound) {
  RunningFake fake;
  // The stream takes a single response object, so it is lifted out of the one-element array.
  const Json answer = Json::parse(kAnswer)[0];
  ASSERT_EQ(fake.control("POST", "/control/search-stream",
                         Json{{"searchText", "popular"}, {"every", 10}, {"response", answer}})
                .status,
            204);
  constexpr SearchTiming kShort{.deadline = 300ms, .poll_interval = 10ms};
  // The response limit of a million is far beyond what can arrive in 300 ms, so the deadline is
  // what ends this search.
  auto found = slsk_start_search(fake.client(), "popular", 1000000, nullptr, kShort);
  ASSERT_TRUE(found) << found.error().display();
  // At least one answer every 10 ms until the stop, which came 300 ms after the start at the
  // earliest.
  ASSERT_GE(found->size(), 30u);
  // The fake numbers the user names of a stream, so this also shows that the first answer was kept
  // and comes first.
  EXPECT_EQ((*found)[0].username, "ann-1");
  EXPECT_EQ((*found)[0].files,
            (std::vector<SearchFile>{{"a.flac", 9, std::nullopt, std::nullopt}}));
  const Json requests = fake.take_requests();
  const auto puts = of_method(requests, "PUT");
  ASSERT_EQ(puts.size(), 1u);
  const Json record = search_record(fake, "popular");
  EXPECT_EQ(puts[0]["target"], "/api/v0/searches/" + record["id"].get<std::string>());
  EXPECT_EQ(record["stopped"], true);
  // Its responses were saved after the stop and could be read, so the record is deleted, unlike
  // that of a search that never got saved.
  EXPECT_EQ(record["deleted"], true);
  // The responses were read once, after the stop.
  std::size_t with_responses = 0;
  // The comparison adds 1 for each GET that asked for the responses; plain polls add 0.
  for (const Json& get : of_method(requests, "GET"))
    with_responses += get["target"].get<std::string>().ends_with("?includeResponses=true");
  EXPECT_EQ(with_responses, 1u);
}

TEST(Searches, ACancelStopsTheNetworkSearchThenDeletesIt) {
  RunningFake fake;
  // The space in the id has to be escaped in every request path, which the targets below check as
  // a%20b.
  const Json search = {{"id", "a b"}, {"searchText", "a b"}};
  ASSERT_TRUE(slskd_json_request(fake.client(), "POST", "/api/v0/searches", &search));
  // Drops the POST made above from the log, so the counts below cover only what collecting does.
  fake.take_requests();
  // Already set before the call, so the cancel must be noticed before the first poll; hence no GET
  // is expected.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  auto found = slsk_collect_results(fake.client(), "a b", flag, kQuick);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().display(), "search failed: search cancelled");
  const Json requests = fake.take_requests();
  EXPECT_TRUE(of_method(requests, "GET").empty());
  // DELETE alone would only drop the record and leave the search running on the network.
  auto puts = of_method(requests, "PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0]["target"], "/api/v0/searches/a%20b");
  auto deletes = of_method(requests, "DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0]["target"], "/api/v0/searches/a%20b");
  const Json record = search_record(fake, "a b");
  // The stopped mark proves that the stop reached the running search, and the deleted mark that
  // its record was then cleared away.
  EXPECT_EQ(record["stopped"], true);
  EXPECT_EQ(record["deleted"], true);
}

}  // namespace
}  // namespace cv::slsk
