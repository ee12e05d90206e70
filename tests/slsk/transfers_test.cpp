// The daemon's transfer records and lists, and the download-queue requests against the fake
// daemon.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/json.hpp"
#include "cv/slsk/client/downloads.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "fakes/running_fake.hpp"

namespace cv::slsk {
namespace {

json::Value parse(std::string_view text) {
  auto v = json::parse_strict(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// A group holding one record, one member of which is replaced (or removed, for "").
std::string record_with(const std::string& key, const std::string& value) {
  json::Value t =
      parse(R"({"id":"i","username":"u","filename":"f","size":10,"bytesTransferred":4,)"
            R"("averageSpeed":2.5,"state":"InProgress","exception":"e","placeInQueue":3})");
  if (value.empty())
    t.erase(key);
  else
    t[key] = parse(value);
  return R"([{"files":[)" + json::to_text(t) + "]}]";
}

TEST(Transfers, ReadsEachRecordStrictly) {
  auto one = flatten_transfers(parse(record_with("extra", R"({"ignored":true})")));
  ASSERT_TRUE(one) << one.error().display();
  EXPECT_EQ(*one, (std::vector<Transfer>{{"i", "u", "f", 10, 4, 2.5, "InProgress", "e", 3,
                                          std::nullopt, std::nullopt, std::nullopt}}));

  // Nine values in field order read the same; missing optional members take their defaults.
  auto array = flatten_transfers(parse(R"([{"files":[["i","u","f",10,4,2.5,"s",null,null]]}])"));
  ASSERT_TRUE(array) << array.error().display();
  EXPECT_EQ(array->at(0), (Transfer{"i", "u", "f", 10, 4, 2.5, "s", std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt}));
  // The retry members, read from objects.
  auto retried = flatten_transfers(parse(
      R"([{"files":[{"id":"i","username":"u","filename":"f","size":1,"state":"Queued, Locally",)"
      R"("attempts":2,"nextAttemptAt":"2026-12-16T12:00:05.1234567"}]}])"));
  ASSERT_TRUE(retried) << retried.error().display();
  EXPECT_EQ(retried->at(0).attempts, 2u);
  EXPECT_EQ(retried->at(0).next_attempt_at, "2026-12-16T12:00:05.1234567");
  auto bare = flatten_transfers(
      parse(R"([{"id":"i","username":"u","filename":"f","size":1,"state":"s"}])"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->at(0).bytes_transferred, 0u);
  EXPECT_EQ(bare->at(0).average_speed, 0.0);
  EXPECT_EQ(flatten_transfers(parse(record_with("averageSpeed", "7")))->at(0).average_speed, 7.0);

  struct Bad {
    std::string key, value;  // value "" removes the member
  } bad[] = {
      {"id", ""},
      {"username", ""},
      {"filename", ""},
      {"size", ""},
      {"state", ""},
      {"id", "null"},
      {"size", "-1"},
      {"size", "1.5"},
      {"size", "1e3"},
      {"size", "\"10\""},
      {"bytesTransferred", "null"},
      {"bytesTransferred", "-4"},
      {"bytesTransferred", "4.0"},
      {"averageSpeed", "\"fast\""},
      {"state", "7"},
      {"exception", "5"},
      {"placeInQueue", "2147483648"},
      {"placeInQueue", "1.0"},
      {"attempts", "-1"},
      {"attempts", "\"2\""},
      {"nextAttemptAt", "5"},
  };
  for (const Bad& b : bad) {
    auto read = flatten_transfers(parse(record_with(b.key, b.value)));
    ASSERT_FALSE(read) << b.key << " " << b.value;
    const std::string text = read.error().display();
    EXPECT_TRUE(text.starts_with("slskd api error: malformed transfer row: ")) << text;
    EXPECT_NE(text.find("`" + b.key + "`"), std::string::npos) << text;
  }
  EXPECT_EQ(
      flatten_transfers(parse(record_with("placeInQueue", "-2147483648")))->at(0).place_in_queue,
      -2147483648);
  EXPECT_TRUE(flatten_transfers(parse(R"([["i","u","f",1,0,0,"s",null]])")));  // no object: skipped
  EXPECT_FALSE(flatten_transfers(parse(R"([{"files":[["i","u","f",1,0,0,"s",null]]}])")));
}

TEST(Transfers, FlattensTheNestedLists) {
  const std::string t = R"("username":"u","filename":"f","size":1,"state":"s")";
  auto rec = [&](const char* id) { return std::string(R"({"id":")") + id + "\"," + t + "}"; };
  const std::string list =
      std::string("[") +
      // A group with a text id is one record; its lists are not looked at.
      R"({"id":"g",)" + t + R"(,"directories":[{"files":[)" + rec("no") + "]}]}," +
      // Directories first (a directory without files is itself a record),
      // then the group's own files, which may hold folders too.
      R"({"username":"u","files":[)" + rec("f1") + R"(,{"files":[)" + rec("f2") +
      R"(]}],"directories":[{"files":[)" + rec("d1") + "," + rec("d2") + "]}," + rec("d3") + "]}," +
      // Nothing to read; not an object; lists that are no arrays.
      R"({"username":"x"},7,"text",{"directories":{},"files":3}])";
  auto flat = flatten_transfers(parse(list));
  ASSERT_TRUE(flat) << flat.error().display();
  std::vector<std::string> ids;
  for (const Transfer& x : *flat) ids.push_back(x.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"g", "d1", "d2", "d3", "f1", "f2"}));

  EXPECT_EQ(flatten_transfers(parse(R"({"a":1})")).error().display(),
            "slskd api error: transfers: expected an array");
  auto text_dir = flatten_transfers(parse(R"([{"directories":["plain text"]}])"));
  ASSERT_FALSE(text_dir);
  EXPECT_TRUE(text_dir.error().display().starts_with("slskd api error: malformed transfer row: "));
  EXPECT_TRUE(flatten_transfers(parse("[]"))->empty());
}

using Json = nlohmann::json;
using cv::test::RunningFake;

std::vector<Json> of_method(const Json& requests, std::string_view method) {
  std::vector<Json> out;
  for (const Json& r : requests)
    if (r["method"] == method) out.push_back(r);
  return out;
}

TEST(Transfers, ListsAndDeletesDownloads) {
  RunningFake fake;
  const std::string id = "6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b";
  const Json list = Json::parse(R"([{"username":"u","directories":[{"directory":"a","fileCount":1,)"
                                R"("files":[{"id":")" +
                                id +
                                R"(","username":"u","filename":"a\\b.flac","size":3,)"
                                R"("state":"Queued, Remotely"}]}]}])");
  ASSERT_EQ(fake.control("POST", "/control/downloads", list).status, 204);
  const SlskClient& client = fake.client();
  auto listed = slskd_list_downloads(client);
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).id, id);
  EXPECT_EQ(listed->at(0).filename, "a\\b.flac");
  ASSERT_EQ(fake.control("POST", "/control/downloads", "not json").status, 204);
  EXPECT_TRUE(slskd_list_downloads(client).error().display().starts_with(
      "slskd api error: invalid JSON response from /api/v0/transfers/downloads: "));

  // The daemon answers 204 for an id it does not know, and refuses one that is no GUID.
  fake.take_requests();
  ASSERT_TRUE(slskd_delete_download(client, "AC/DC & co", id));
  auto sent = fake.take_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "DELETE");
  EXPECT_EQ(sent[0]["target"], "/api/v0/transfers/downloads/AC%2FDC%20%26%20co/" + id);
  EXPECT_EQ(sent[0]["body"], "");
  EXPECT_EQ(slskd_delete_download(client, "u", "gone").error().display(),
            "slskd api error: 400 Bad Request: The value 'gone' is not a valid id");
}

// An answer to an enqueue of two files and what the client makes of it.
struct EnqueueReply {
  const char* name;
  Json reply;         // {status, body}; null: the daemon's own answer
  std::string error;  // empty: success
};

std::vector<EnqueueReply> enqueue_replies() {
  return {
      // The files are still queued from above, so the daemon refuses both.
      {"all refused", nullptr,
       "slskd api error: slskd rejected all 2 file(s) (no free slot or not shared)"},
      {"nothing either way", {{"status", 201}, {"body", R"({"enqueued":[],"failed":[]})"}}, ""},
      // No enqueued list: every file counts as taken.
      {"no enqueued list", {{"status", 201}, {"body", R"({"failed":["x"]})"}}, ""},
      {"enqueued not a list",
       {{"status", 201}, {"body", R"({"enqueued":"all","failed":["x"]})"}},
       ""},
      {"not json", {{"status", 200}, {"body", "not json"}}, ""},
      {"no content", {{"status", 204}}, ""},
      {"failed",
       {{"status", 500}, {"body", "boom"}},
       "slskd api error: the download was not queued: the daemon could not start it (HTTP 500): "
       "boom"},
      {"no reason",
       {{"status", 503}},
       "slskd api error: the download was not queued: the daemon "
       "is not ready yet (HTTP 503); try again in a moment"},
      {"unknown status",
       {{"status", 418}, {"body", "teapot"}},
       "slskd api error: the download was not queued: the daemon answered HTTP 418 I'm a teapot: "
       "teapot"},
  };
}

TEST(Transfers, EnqueueSendsTheFilesAndJudgesTheReply) {
  RunningFake fake;
  const SlskClient& client = fake.client();
  const std::vector<DownloadRequest> two = {{"Music\\A\\01.flac", 5},
                                            {"b/é.mp3", 18446744073709551615u}};
  auto enqueued_files = [&](const std::string& user) {
    std::vector<std::string> files;
    for (const Json& t : fake.control_json("GET", "/control/downloads"))
      if (t["username"] == user) files.push_back(t["filename"]);
    return files;
  };

  EnqueueQueue queue;
  ASSERT_TRUE(slsk_enqueue_download(client, "a b/c", two, queue));
  auto requests = fake.take_requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json& sent = requests[0];
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["target"], "/api/v0/transfers/downloads/a%20b%2Fc");
  EXPECT_EQ(sent["headers"].value("x-api-key", ""), client.api_key);
  EXPECT_EQ(sent["headers"].value("content-type", ""), "application/json");
  EXPECT_EQ(
      sent["body"],
      R"([{"filename":"Music\\A\\01.flac","size":5},{"filename":"b/é.mp3","size":18446744073709551615}])");
  EXPECT_EQ(enqueued_files("a b/c"), (std::vector<std::string>{"Music\\A\\01.flac", "b/é.mp3"}));
  // The daemon refuses an empty list. A refusal says its status in words, with the daemon's
  // reason.
  EXPECT_EQ(slsk_enqueue_download(client, "u", {}, queue).error().display(),
            "slskd api error: the download was not queued: the daemon refused the request "
            "(HTTP 400): At least one file is required");
  EXPECT_EQ(fake.take_requests()[0]["body"], "[]");

  // Reply shapes the daemon's own answer does not take come through an override.
  for (const EnqueueReply& c : enqueue_replies()) {
    if (!c.reply.is_null()) {
      Json injected = c.reply;
      injected["method"] = "POST";
      injected["path"] = "/api/v0/transfers/downloads/[^/]+";
      injected["content_type"] = "application/json";
      injected["times"] = 1;
      ASSERT_EQ(fake.control("POST", "/control/override", injected).status, 204) << c.name;
    }
    auto done = slsk_enqueue_download(client, "a b/c", two, queue);
    EXPECT_EQ(done ? std::string() : done.error().display(), c.error) << c.name;
  }
  EXPECT_EQ(enqueued_files("a b/c").size(), 2u);

  // A user the network has not got online: the daemon's own failure, with its text.
  ASSERT_EQ(fake.control("POST", "/control/users/offline", R"(["gone"])").status, 204);
  EXPECT_EQ(slsk_enqueue_download(client, "gone", two, queue).error().display(),
            "slskd api error: the download was not queued: the daemon could not start it (HTTP "
            "500): Failed to enqueue: user gone appears to be offline");

  // It takes two enqueues at a time and answers the others 429 (another of its clients may
  // hold them): sent again, it is taken.
  const Json busy = {{"method", "POST"},
                     {"path", "/api/v0/transfers/downloads/[^/]+"},
                     {"status", 429},
                     {"body", "Too many concurrent enqueue requests"},
                     {"times", 1}};
  ASSERT_EQ(fake.control("POST", "/control/override", busy).status, 204);
  fake.take_requests();
  ASSERT_TRUE(slsk_enqueue_download(client, "ann", {{"Music\\x.flac", 7}}, queue));
  const auto posts = of_method(fake.take_requests(), "POST");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1]["target"], "/api/v0/transfers/downloads/ann");
  EXPECT_EQ(posts[1]["body"], posts[0]["body"]);
  EXPECT_EQ(enqueued_files("ann"), std::vector<std::string>{"Music\\x.flac"});

  // Busy for longer than the enqueue may take: asked until its time is up, then said in words.
  Json busy_on = busy;
  busy_on.erase("times");
  ASSERT_EQ(fake.control("POST", "/control/override", busy_on).status, 204);
  EXPECT_EQ(slsk_enqueue_download(client, "ann", {{"Music\\y.flac", 7}}, queue,
                                  {.answer = std::chrono::milliseconds(1500)})
                .error()
                .display(),
            "slskd api error: the download was not queued: the daemon is busy with other "
            "downloads (HTTP 429); try again in a moment");
  EXPECT_GE(of_method(fake.take_requests(), "POST").size(), 4u);
}

}  // namespace
}  // namespace cv::slsk
