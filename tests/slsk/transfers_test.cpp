// The daemon's transfer records and lists, and the download-queue requests, against a
// scripted HTTP server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cv/base/json.hpp"
#include "cv/slsk/client/downloads.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "fakes/fake_http.hpp"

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
  EXPECT_EQ(
      *one,
      (std::vector<Transfer>{{"i", "u", "f", 10, 4, 2.5, "InProgress", "e", 3, std::nullopt}}));

  // Nine values in field order read the same; missing optional members take their defaults.
  auto array = flatten_transfers(parse(R"([{"files":[["i","u","f",10,4,2.5,"s",null,null]]}])"));
  ASSERT_TRUE(array) << array.error().display();
  EXPECT_EQ(array->at(0),
            (Transfer{"i", "u", "f", 10, 4, 2.5, "s", std::nullopt, std::nullopt, std::nullopt}));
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

TEST(Transfers, ListsAndDeletesDownloads) {
  cv::test::FakeHttpServer daemon;
  std::string list = R"([{"username":"u","directories":[{"files":[{"id":"1","username":"u",)"
                     R"("filename":"a\\b.flac","size":3,"state":"Queued"}]}]}])";
  daemon.get("/api/v0/transfers/downloads", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(list, "application/json");
  });
  daemon.del("/api/v0/transfers/downloads/.*",
             [](const httplib::Request& req, httplib::Response& res) {
               res.status = req.path.ends_with("/gone") ? 404 : 204;
               if (res.status == 404) res.set_content("no such transfer", "text/plain");
             });
  SlskClient client{daemon.base_url(), "k", "w", "p"};
  auto listed = slskd_list_downloads(client);
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).filename, "a\\b.flac");
  list = "not json";
  EXPECT_TRUE(slskd_list_downloads(client).error().display().starts_with(
      "slskd api error: invalid JSON response from /api/v0/transfers/downloads: "));

  ASSERT_TRUE(slskd_delete_download(client, "AC/DC & co", "1"));
  EXPECT_EQ(daemon.requests().back().target, "/api/v0/transfers/downloads/AC%2FDC%20%26%20co/1");
  EXPECT_EQ(daemon.requests().back().body, "");
  EXPECT_EQ(slskd_delete_download(client, "u", "gone").error().display(),
            "slskd api error: 404 Not Found: no such transfer");
}

TEST(Transfers, EnqueueSendsTheFilesAndJudgesTheReply) {
  cv::test::FakeHttpServer daemon;
  int status = 201;
  std::string reply;
  daemon.post("/api/v0/transfers/downloads/.*",
              [&](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                res.set_content(reply, "application/json");
              });
  SlskClient client{daemon.base_url(), "k", "w", "p"};
  const std::vector<DownloadRequest> two = {{"Music\\A\\01.flac", 5},
                                            {"b/é.mp3", 18446744073709551615u}};

  reply = R"({"enqueued":[{}],"failed":[{}]})";
  ASSERT_TRUE(slsk_enqueue_download(client, "a b/c", two));
  const auto sent = daemon.requests().back();
  EXPECT_EQ(sent.target, "/api/v0/transfers/downloads/a%20b%2Fc");
  EXPECT_EQ(sent.header("x-api-key"), "k");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(
      sent.body,
      R"([{"filename":"Music\\A\\01.flac","size":5},{"filename":"b/é.mp3","size":18446744073709551615}])");
  ASSERT_TRUE(slsk_enqueue_download(client, "u", {}));
  EXPECT_EQ(daemon.requests().back().body, "[]");

  struct Case {
    int status;
    std::string reply;
    std::string error;  // empty: success
  } cases[] = {
      {201, R"({"enqueued":[],"failed":["x","y"]})",
       "slskd api error: slskd rejected all 2 file(s) (no free slot or not shared)"},
      {201, R"({"enqueued":[],"failed":[]})", ""},
      {201, R"({"failed":["x"]})", ""},  // no enqueued list: every file counts as taken
      {201, R"({"enqueued":"all","failed":["x"]})", ""},
      {200, "not json", ""},
      {204, "", ""},
      {500, "boom", "slskd api error: 500 Internal Server Error: boom"},
  };
  for (const Case& c : cases) {
    status = c.status;
    reply = c.reply;
    auto done = slsk_enqueue_download(client, "u", two);
    EXPECT_EQ(done ? std::string() : done.error().display(), c.error) << c.reply;
  }
}

}  // namespace
}  // namespace cv::slsk
