// Our own shares walked from disk, and uploads and browsing through the fake daemon.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "cv/base/http.hpp"
#include "daemon/sidecar.hpp"
#include "fake_daemon_install.hpp"
#include "soulseek/daemon_status.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using command_fixture::Answer;
using Json = nlohmann::ordered_json;

// The trees are real folders under home_, and the command runs without a daemon. Each test builds
// its tree first and then compares the JSON reply with what lies on disk.
class MyShares : public command_fixture::CommandFixture {
 protected:
  // The config lock is a temporary that ends with its statement, so the config is free again
  // before my_shares runs. EXPECT is used because gtest's ASSERT needs a function returning void;
  // a failed command therefore still goes on to json().
  Json shares(std::vector<fs::path> folders) {
    state_->config.lock()->soulseek.share_folders = std::move(folders);
    Answer a = run("my_shares");
    EXPECT_TRUE(a.ok) << a.body;
    return a.json();
  }
  // Keeps the order of the reply, so comparing the result checks order as well as content. The
  // tree is const: a missing list is not created on access, so the caller must know that it is
  // there.
  static std::vector<std::string> names(const Json& tree, const char* list, const char* key) {
    std::vector<std::string> out;
    for (const auto& item : tree[list]) out.push_back(item[key]);
    return out;
  }
};

TEST_F(MyShares, NoFoldersGiveTheEmptyReply) {
  Answer a = run("my_shares");
  EXPECT_EQ(a.body, R"({"directories":[],"files":[]})");
}

TEST_F(MyShares, AFolderIsSentWithItsFoldersFilesAndNameAndAFileWithItsNameAndSize) {
  const fs::path share = home_ / "music";
  cv::test::write_file(share / "sub/b.mp3", "12345");
  state_->config.lock()->soulseek.share_folders = {share};
  Answer a = run("my_shares");
  ASSERT_TRUE(a.ok) << a.body;
  // The raw text is compared, so key order counts too: directories, files, then name, and filename
  // before size. The five characters written to b.mp3 give size 5.
  EXPECT_EQ(a.body,
            R"({"directories":[{"directories":[{"directories":[],)"
            R"("files":[{"filename":"b.mp3","size":5}],"name":"sub"}],"files":[],"name":"music"}],)"
            R"("files":[]})");
}

TEST_F(MyShares, WalksFolderByFolderInListingOrder) {
  // With the trailing slash, filename() of this path is empty, yet the share must still be named
  // "music" in the reply.
  const fs::path share = home_ / "music/";
  cv::test::write_file(share / "a.flac", "abc");
  // A hidden, empty file: it has to be listed like the others, with size 0.
  cv::test::write_file(share / ".directory", "");
  cv::test::write_file(share / "sub/b.mp3", "12345");
  fs::create_directory_symlink(share / "sub", share / "linked");
  fs::create_symlink(share / "gone", share / "dangling");
  // Six levels below the share: the fifth shows its name only.
  fs::create_directories(share / "l1/l2/l3/l4/l5/l6");
  cv::test::write_file(share / "l1/l2/l3/l4/deep.txt", "x");
  cv::test::write_file(share / "l1/l2/l3/l4/l5/deeper.txt", "x");

  // One real folder, one that does not exist and one that is a file. Each must give its own entry,
  // in the configured order, so the checks below can go by index.
  const Json reply = shares({share, home_ / "missing", home_ / "music/a.flac"});
  ASSERT_EQ(reply["directories"].size(), 3u);
  EXPECT_EQ(reply["files"], Json::array());
  const Json& tree = reply["directories"][0];
  EXPECT_EQ(tree["name"], "music");

  // Listing order, nothing sorted; the link to a folder is walked, the dangling one left out.
  std::vector<std::string> dirs, files;
  // The order of a directory_iterator is unspecified, so the expected names are read from the
  // folder itself instead of being written down. is_directory follows links, which puts "linked"
  // among the folders.
  for (const auto& e : fs::directory_iterator(share)) {
    const std::string name = e.path().filename().string();
    if (name == "dangling") continue;
    (fs::is_directory(e.path()) ? dirs : files).push_back(name);
  }
  EXPECT_EQ(names(tree, "directories", "name"), dirs);
  EXPECT_EQ(names(tree, "files", "filename"), files);
  // Two files lie directly in the share: a.flac with the three bytes "abc", and the empty
  // .directory.
  for (const auto& f : tree["files"]) EXPECT_EQ(f["size"], f["filename"] == "a.flac" ? 3 : 0) << f;
  // The link must show the content of its target but keep its own name, so both entries differ in
  // the name alone.
  for (const auto& d : tree["directories"]) {
    if (d["name"] != "linked" && d["name"] != "sub") continue;
    EXPECT_EQ(d.dump(), R"({"directories":[],"files":[{"filename":"b.mp3","size":5}],"name":")" +
                            d["name"].get<std::string>() + R"("})");
  }
  // Goes down one level for each name, ending at l4. The match is copied into below first, because
  // assigning to level inside the inner loop would destroy the array being walked.
  Json level = tree;
  for (const char* name : {"l1", "l2", "l3", "l4"}) {
    Json below;
    for (const auto& d : level["directories"])
      if (d["name"] == name) below = d;
    ASSERT_TRUE(below.is_object()) << name;
    level = below;
  }
  // l4 still lists its file, while l5 comes back with empty lists although it holds deeper.txt and
  // l6: this is where the depth limit cuts.
  EXPECT_EQ(names(level, "files", "filename"), std::vector<std::string>{"deep.txt"});
  EXPECT_EQ(level["directories"][0].dump(), R"({"directories":[],"files":[],"name":"l5"})");

  // A missing folder and a file configured as a folder: their names and nothing more.
  EXPECT_EQ(reply["directories"][1].dump(), R"({"directories":[],"files":[],"name":"missing"})");
  EXPECT_EQ(reply["directories"][2].dump(), R"({"directories":[],"files":[],"name":"a.flac"})");
}

TEST_F(MyShares, AFolderListsAtMostTwoThousandEntries) {
  const fs::path share = home_ / "many";
  fs::create_directories(share);
  // 500 files more than the limit, so that a missing limit shows up as a longer list.
  for (int i = 0; i < 2500; ++i) cv::test::write_file(share / (std::to_string(i) + ".mp3"), "");
  std::vector<std::string> first;
  // The first 2000 names in listing order, since the cut must keep the start of the listing and
  // not some sorted selection.
  for (const auto& e : fs::directory_iterator(share)) {
    if (first.size() == 2000) break;
    first.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names(shares({share})["directories"][0], "files", "filename"), first);
}

// The constructor puts the fake daemon in place but does not start it; a test does that with
// slsk_setup. The destructor stops it while app_, a member of the base class, is still alive.
class DaemonShares : public command_fixture::CommandFixture {
 protected:
  DaemonShares() { test::install_fake_daemon(home_.path(), *state_); }
  ~DaemonShares() override { slsk::stop_sidecar(app_); }

  Answer run_async(const std::string& name, std::string_view args = "{}") {
    return command_fixture::call_async(app_, name, args);
  }
  // Needs a running daemon, as the sidecar entry has to hold a value: call slsk_setup first. The
  // URL is returned as a copy, so the lock is not held during the request that follows.
  std::string base_url() { return state_->sidecar.lock()->value().client.base_url; }
  // A failed ASSERT leaves this helper but not the test that called it, so later checks may fail
  // as a consequence.
  void control(const std::string& path, const std::string& body) {
    auto r = cv::http::post_json(base_url() + path, body);
    ASSERT_TRUE(r && r->status < 300) << path;
  }
  // The raw paths of the requests sent with this method under the prefix (the watchdog
  // sends requests of its own meanwhile).
  std::vector<std::string> requested(const std::string& method, const std::string& prefix) {
    // When the log cannot be fetched the result is empty, which looks the same as no matching
    // request.
    auto r = cv::http::get(base_url() + "/control/requests");
    std::vector<std::string> out;
    if (!r) return out;
    for (const auto& entry : Json::parse(r->body)) {
      const std::string path = entry["path"];
      if (entry["method"] == method && path.starts_with(prefix)) out.push_back(path);
    }
    return out;
  }
  bool seen(const std::string& user) { return state_->peer_last_seen.lock()->contains(user); }
};

TEST_F(DaemonShares, WithoutADaemonEachCommandSaysSo) {
  // Username and id are both given, so the error is about the daemon and not about a missing
  // argument.
  for (const char* command : {"slsk_uploads", "slsk_browse", "slsk_cancel_upload"}) {
    EXPECT_EQ(run_async(command, R"({"username":"bob","id":"x"})").error(),
              "Soulseek is not running — connect in Settings first")
        << command;
  }
}

TEST_F(DaemonShares, UploadsAreListedAndCancelled) {
  ASSERT_TRUE(run_async("slsk_setup").ok);
  EXPECT_EQ(run_async("slsk_uploads").body, "[]");

  const std::string up1 = "4f1c2a9e-0b7d-4c1e-9a3f-2d6b8e0c7a11";
  const std::string up2 = "8a0e5d3c-6f21-4b9a-8c7d-1e2f3a4b5c6d";
  // The daemon groups files by user and directory, while the command answers one flat array. The
  // first record has no exception and the second no placeInQueue, to see what becomes of absent
  // fields.
  control("/control/uploads", R"([{"username":"dj/shadow","directories":[{"directory":"M",)"
                              R"("files":[{"id":")" +
                                  up1 +
                                  R"(","username":"dj/shadow","filename":"M\\a.flac",)"
                                  R"("size":900,"bytesTransferred":300,"averageSpeed":12.5,)"
                                  R"("state":"InProgress","placeInQueue":2},)"
                                  R"({"id":")" +
                                  up2 +
                                  R"(","username":"dj/shadow","filename":"M\\b.flac",)"
                                  R"("size":5,"bytesTransferred":0,"averageSpeed":0,)"
                                  R"("state":"Completed, Errored","exception":"peer gone"}]}]}])");
  // Absent fields come back as null, and the integer speed 0 as 0.0. The added status is derived
  // from the state: InProgress gives "downloading" even for an upload, and "Completed, Errored"
  // gives "failed".
  EXPECT_EQ(run_async("slsk_uploads").body,
            R"([{"id":")" + up1 +
                R"(","username":"dj/shadow","filename":"M\\a.flac",)"
                R"("size":900,"bytesTransferred":300,"averageSpeed":12.5,"state":"InProgress",)"
                R"("exception":null,"placeInQueue":2,"status":"downloading"},)"
                R"({"id":")" +
                up2 +
                R"(","username":"dj/shadow","filename":"M\\b.flac","size":5,)"
                R"("bytesTransferred":0,"averageSpeed":0.0,"state":"Completed, Errored",)"
                R"("exception":"peer gone","placeInQueue":null,"status":"failed"}])");

  // Each segment percent-encoded, so a "/" in the name stays inside its segment. The daemon
  // cancels the upload a moment later and lists it as cancelled.
  const std::string cancel = R"({"username":"dj/shadow","id":")" + up1 + R"("})";
  EXPECT_EQ(run_async("slsk_cancel_upload", cancel).body, "null");
  // Comparing the whole list also proves that one cancel sends exactly one DELETE.
  EXPECT_EQ(requested("DELETE", "/api/v0/transfers/uploads/"),
            std::vector<std::string>{"/api/v0/transfers/uploads/dj%2Fshadow/" + up1});
  EXPECT_TRUE(cv::test::eventually(
      [&] { return run_async("slsk_uploads").json()[0]["state"] == "Completed, Cancelled"; }));
  // The daemon's own 400 text has to reach the caller behind the common prefix.
  EXPECT_EQ(run_async("slsk_cancel_upload", R"({"username":"x","id":"not an id"})").error(),
            "slskd api error: 400 Bad Request: The value 'not an id' is not a valid id");

  // One unreadable record fails the whole list.
  control("/control/uploads",
          R"([{"username":"x","files":[{"id":"1","username":"x",)"
          R"("filename":"f","size":1,"bytesTransferred":0,"averageSpeed":0}]}])");
  // The record lacks nothing but its state. Its files sit directly under the user, without
  // directories, and are still read, as the error about the row shows.
  EXPECT_EQ(run_async("slsk_uploads").error(),
            "slskd api error: malformed transfer row: missing field `state`");
}

// A restart of the daemon ends every upload under way, and it never resumes them: they are
// interrupted, not done. Uploads that ended badly under a "Completed" text are not done either.
TEST_F(DaemonShares, UploadsARestartEndedAreInterruptedAndNoFailureIsDone) {
  ASSERT_TRUE(run_async("slsk_setup").ok);
  Json files = Json::array();
  for (auto [n, state] : {std::pair{1, "InProgress"}, std::pair{2, "Queued, Remotely"},
                          std::pair{3, "Completed, Succeeded"}, std::pair{4, "Completed, Aborted"},
                          std::pair{5, "Completed, Rejected"}}) {
    // The number is padded to twelve digits to fill the last group of the id: 1 becomes
    // 00000000-0000-4000-8000-000000000001.
    files.push_back({{"id", fmt::format("00000000-0000-4000-8000-{:012}", n)},
                     {"username", "peer"},
                     {"filename", fmt::format("M\\{}.flac", n)},
                     {"size", 10},
                     {"state", state}});
  }
  control("/control/uploads", Json::array({{{"username", "peer"}, {"files", files}}}).dump());
  // Sends slsk_uploads anew on each call, so the same lambda serves before and after the restart.
  auto statuses = [&] {
    std::vector<std::string> out;
    for (const Json& u : run_async("slsk_uploads").json()) out.push_back(u["status"]);
    return out;
  };
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"downloading", "queued", "completed", "failed", "failed"}));

  // The second setup restarts the daemon. All five uploads are still listed afterwards, so the
  // indexes below match the list above.
  ASSERT_TRUE(run_async("slsk_setup").ok);
  const Json after = run_async("slsk_uploads").json();
  ASSERT_EQ(after.size(), 5u);
  // The state text is the same as for an ordinary failure, which the test above expects as
  // "failed" with the exception "peer gone". Here the exception tells of the shutdown, and the
  // status must be "interrupted".
  EXPECT_EQ(after[0]["state"], "Completed, Errored");
  EXPECT_EQ(after[0]["exception"], "Application shut down");
  // The first two were running or queued and change; the three that had already ended keep their
  // status.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"interrupted", "interrupted", "completed",
                                                  "failed", "failed"}));
}

TEST_F(DaemonShares, BrowsePassesTheListingOnAndMarksThePeerSeen) {
  ASSERT_TRUE(run_async("slsk_setup").ok);
  // The extra object holds keys no command needs, in non-alphabetical order, to show that the
  // listing is handed on whole.
  const std::string listing =
      R"({"files":[],"directories":[{"name":"Music\\A","fileCount":1,)"
      R"("files":[{"filename":"01.flac","size":10,"extra":{"z":1,"a":2}}]}]})";
  control("/control/browse/AC%2FDC%20fan", listing);
  Answer a = run_async("slsk_browse", R"({"username":"AC/DC fan"})");
  ASSERT_TRUE(a.ok) << a.body;
  // Objects of ordered_json compare with their key order, so z must still come before a.
  EXPECT_EQ(a.json(), Json::parse(listing));
  EXPECT_TRUE(seen("AC/DC fan"));
  // Slash and space are both encoded, which keeps the name a single path segment.
  EXPECT_EQ(requested("GET", "/api/v0/users/"),
            std::vector<std::string>{"/api/v0/users/AC%2FDC%20fan/browse"});

  EXPECT_EQ(run_async("slsk_browse", R"({"username":"carol"})").error(),
            "slskd api error: 404 Not Found: User carol is offline");
  // A peer is marked seen by an answered browse; asking for one who is offline must leave no
  // trace.
  EXPECT_FALSE(seen("carol"));
}

}  // namespace
}  // namespace corvane
