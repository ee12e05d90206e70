// The whole road through the console harness: credentials, a first connect that installs the
// daemon from a fake code host, its status events, and the stop; and a search whose download
// ends organised in the library.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cv/base/process.hpp"
#include "cv/core/config/app_config.hpp"
#include "fakes/release_host.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "fixtures/zip_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// A running harness: lines go in, answers and events are collected as they come.
class Session {
 public:
  // The streams decide what the tests can see: stdin carries requests, stdout answers and events,
  // and stderr is dropped so that log text never mixes with the JSON lines. The caller's variables
  // come after the three home settings, which keep the harness's files inside the temporary
  // folder.
  Session(const cv::test::TempDir& home, std::vector<std::pair<std::string, std::string>> env) {
    cv::proc::Options options;
    options.env = {{"HOME", home.path().string()},
                   {"XDG_CONFIG_HOME", (home / "config").string()},
                   {"XDG_DATA_HOME", (home / "data").string()}};
    for (auto& e : env) options.env.push_back(std::move(e));
    options.stdin_mode = cv::proc::Stdio::Pipe;
    options.stdout_mode = cv::proc::Stdio::Pipe;
    options.stderr_mode = cv::proc::Stdio::Null;
    auto child = cv::proc::spawn({std::string(CV_TEST_BIN_DIR) + "/corvane-harness"}, options);
    EXPECT_TRUE(child) << (child ? "" : child.error().chain());
    child_ = std::move(*child);
    // Started last, in the constructor's body, because the thread uses child_ and also the mutex,
    // condition and list that are declared after it. It runs until the harness's stdout ends.
    reader_ = std::thread([this] {
      (void)child_.read_lines(cv::proc::Stream::Out, [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        // Json::parse throws on text that is not JSON, so the harness may print nothing else on
        // stdout.
        lines_.push_back(Json::parse(line));
        changed_.notify_all();
      });
    });
  }
  // Closing stdin is what tells the harness to end; its stdout then ends too, which lets the
  // reader return. After finish() the thread is already joined, and joinable() keeps a second join
  // from throwing.
  ~Session() {
    child_.close_stdin();
    if (reader_.joinable()) reader_.join();
  }

  // Ids are the caller's choice and must not repeat within a session, because answer() returns the
  // first line that carries the id. A failed ASSERT here leaves only this function, not the test.
  void send(int id, const std::string& cmd, const Json& args = Json::object()) {
    const Json line = {{"id", id}, {"cmd", cmd}, {"args", args}};
    ASSERT_TRUE(child_.write_stdin(line.dump() + "\n"));
  }
  // The answer to a request, waited for.
  Json answer(int id) {
    // Stays null when the wait runs out; the failure is recorded by then, and a caller's
    // get<bool>() on the missing value throws.
    Json found;
    wait([&] {
      for (const auto& l : lines_)
        if (l.contains("id") && l["id"] == id) return found = l, true;
      return false;
    });
    return found;
  }
  std::vector<Json> statuses() { return events("slsk://status"); }
  std::vector<Json> events(const std::string& name) {
    // The payloads are copied under the lock, so the caller can read them while the reader goes on
    // appending.
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& l : lines_)
      if (l.value("event", "") == name) out.push_back(l["payload"]);
    return out;
  }
  // Waits until an event of that name satisfies `pred`.
  template <class Pred>
  void wait_event(const std::string& name, Pred&& pred) {
    // Each wake-up scans from the first line, so an event that came before this call counts as
    // well. `pred` runs with the mutex held and must not call events() or statuses(), which would
    // lock it again.
    wait([&] {
      for (const auto& l : lines_)
        if (l.value("event", "") == name && pred(l["payload"])) return true;
      return false;
    });
  }
  // Ends the session the way a window is closed, and gives the exit code.
  int finish() {
    // The reader is joined before the exit code is fetched, so the lines written during the
    // shutdown are all in lines_ and can still be read after finish(). A failed wait gives -1.
    child_.close_stdin();
    if (reader_.joinable()) reader_.join();
    auto status = child_.wait();
    return status ? status->code : -1;
  }

 private:
  template <class Pred>
  void wait(Pred&& pred) {
    // The predicate is tested before the first sleep, so a line already collected returns at once.
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 120s, pred)) << "no such line came";
  }

  cv::proc::Child child_;
  std::thread reader_;
  // Guards lines_, which the reader thread fills while the test thread reads it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> lines_;
};

// A harness whose first connect installs the fake daemon, packed under `entry`, from a fake
// code host; the daemon writes its log into the home.
class SoulseekHarness : public ::testing::Test {
 protected:
  // Must come before connect() and any other use of session_. `entry` is the executable's path
  // inside the archive, with or without a folder. The release is published before the harness
  // starts, and both URLs lead to the same fake host.
  void open(const std::string& entry) {
    host_.publish("0.26.0", cv::test::make_zip({cv::test::zip_entry_from_file(
                                fs::path(CV_TEST_BIN_DIR) / "fake-slskd", entry)}));
    session_ = std::make_unique<Session>(
        home_, std::vector<std::pair<std::string, std::string>>{
                   {"CORVANE_SLSKD_DOWNLOAD_URL", host_.server.base_url()},
                   {"CORVANE_SLSKD_RELEASES_URL", host_.server.base_url()},
                   {"FAKE_SLSKD_LOG", (home_ / "daemon.log").string()},
                   // Logged in before it answers anything: the statuses read here are the
                   // first after the start.
                   {"FAKE_SLSKD_LOGIN_MS", "0"}});
  }
  // Credentials, then the connect: asynchronous commands run side by side, so the start
  // waits for the saved credentials.
  Json connect() {
    // Takes ids 1 and 2, so a test numbers its own requests from 3 up.
    session_->send(1, "slsk_set_credentials", {{"username", "alice"}, {"password", "pa55"}});
    EXPECT_EQ(session_->answer(1)["result"], nullptr);
    session_->send(2, "slsk_setup");
    return session_->answer(2);
  }
  // The daemon's first log line is a JSON record holding its pid and configuration. It exists only
  // once the daemon has started; before that the line is empty and the parse throws.
  Json start_record() {
    std::ifstream log(home_ / "daemon.log");
    std::string first;
    std::getline(log, first);
    return Json::parse(first);
  }
  int daemon_pid() { return start_record()["pid"].get<int>(); }
  // A control call to the running fake daemon.
  Json control(const std::string& path, const Json& body) {
    // The port comes from the daemon's own start record, not from a constant. Any 2xx answer
    // passes, but only a 200 has its body parsed; the rest give a null value.
    httplib::Client daemon("127.0.0.1", start_record()["config"]["port"].get<int>());
    auto res = daemon.Post(path, body.dump(), "application/json");
    EXPECT_TRUE(res && res->status / 100 == 2) << path;
    return res && res->status == 200 ? Json::parse(res->body) : Json();
  }

  // Members are destroyed in reverse order: the session goes first and ends the harness while the
  // host and the home folder still exist.
  cv::test::TempDir home_;
  cv::test::FakeReleaseHost host_;
  std::unique_ptr<Session> session_;
};

TEST_F(SoulseekHarness, ConnectsInstallsReportsAndStops) {
  open("slskd-0.26.0/slskd");
  Json setup = connect();
  ASSERT_TRUE(setup["ok"].get<bool>()) << setup.dump();
  EXPECT_TRUE(setup["result"]["running"].get<bool>());
  EXPECT_TRUE(setup["result"]["binary_installed"].get<bool>());

  // Read without a wait, so this relies on the harness writing its status lines before the answer
  // to the setup.
  auto statuses = session_->statuses();
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0]["message"], "fetching slskd");
  EXPECT_TRUE(statuses[1]["logged_in"].get<bool>());
  EXPECT_EQ(statuses[1]["version"], "0.26.0");

  // Installed from the archive: the executable moved up from its folder, the records beside it.
  const fs::path bin = home_ / "data/Corvane/bin";
  EXPECT_TRUE(fs::exists(bin / "slskd"));
  EXPECT_EQ(cv::test::read_file(bin / ".version"), "0.26.0");
  // A SHA-256 digest written in hexadecimal has 64 characters.
  EXPECT_EQ(cv::test::read_file(bin / ".sha256").size(), 64u);
  EXPECT_FALSE(fs::exists(bin / cv::slsk::slskd_asset_name("0.26.0")));

  const int pid = daemon_pid();
  // Linux keeps /proc/<pid> until a process has ended and been reaped, so its absence after
  // finish() shows that the daemon is really gone.
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid)));
  session_->send(3, "slsk_stop");
  EXPECT_EQ(session_->answer(3)["result"], nullptr);
  EXPECT_EQ(session_->statuses().back(), Json::parse(R"({"connected":false,"logged_in":false,
                                                      "running":false})"));
  EXPECT_EQ(session_->finish(), 0);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

TEST_F(SoulseekHarness, ClosingTheWindowStopsARunningDaemon) {
  open("slskd");
  ASSERT_TRUE(connect()["ok"].get<bool>());
  const int pid = daemon_pid();
  // No slsk_stop is sent here: the closed stdin alone has to bring the daemon down.
  EXPECT_EQ(session_->finish(), 0);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  EXPECT_EQ(session_->statuses().back()["running"], false);
}

TEST_F(SoulseekHarness, ASearchedFileIsDownloadedScannedAndOrganisedIntoTheLibrary) {
  // Skipped before open(), so no harness is started for nothing.
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path music = home_ / "Music";
  const fs::path downloads = music / "Downloads";
  fs::create_directories(downloads);
  open("slskd");
  int id = 10;
  // The first request gets id 11, clear of the two that connect() uses. Waiting for each answer
  // makes the commands run one after another.
  auto run = [&](const std::string& cmd, const Json& args = Json::object()) {
    session_->send(++id, cmd, args);
    Json answer = session_->answer(id);
    EXPECT_TRUE(answer["ok"].get<bool>()) << cmd << ": " << answer.dump();
    return answer["result"];
  };
  run("set_music_folders", {{"folders", {music.string()}}});
  // The finished files land inside the music folder, while the unfinished ones stay outside it.
  run("set_download_dirs",
      {{"downloadDir", downloads.string()}, {"incompleteDir", (home_ / "incomplete").string()}});
  run("set_organize_config",
      {{"pattern", cv::core::config::kDefaultOrganizePattern}, {"autoOrganizeDownloads", true}});
  ASSERT_TRUE(connect()["ok"].get<bool>());

  // The peer's path uses backslashes. Its last folder and file name become Album/01 x.flac under
  // the download folder.
  const std::string file = "Music\\Album\\01 x.flac";
  control("/control/search-script",
          {{"searchText", "blue train"},
           {"polls", 1},
           {"state", "Completed"},
           {"responses", Json::array({{{"username", "ann"},
                                       {"uploadSpeed", 1200},
                                       {"hasFreeUploadSlot", true},
                                       {"queueLength", 0},
                                       {"files", {{{"filename", file}, {"size", 1000}}}}}})}});
  Json found = run("slsk_search", {{"query", "blue train"}, {"limit", 50}});
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0]["files"][0]["filename"], file);

  EXPECT_EQ(run("slsk_download", {{"username", "ann"}, {"files", found[0]["files"]}}),
            Json::array({1, 0}));
  // The fake daemon then reports 500 bytes, half of the 1000 the search result gave as the size.
  control("/control/downloads/advance", {{"to", "in_progress"}});
  session_->wait_event("transfer://update", [&](const Json& rows) {
    return rows.size() == 1 && rows[0]["state"] == "downloading" &&
           rows[0]["bytes_transferred"] == 500;
  });

  cv::test::AudioSpec tagged;
  tagged.tags = {{"album_artist", "A"}, {"album", "B"}, {"track", "1"}, {"title", "T"}};
  fs::create_directories(home_ / "src");
  const fs::path source = cv::test::make_audio_file(home_ / "src", "t", tagged);
  // copy_from puts a real tagged audio file in the place of the download, so the scan has tags to
  // read.
  control("/control/downloads/advance", {{"to", "completed"}, {"copy_from", source.string()}});
  session_->wait_event("transfer://update", [&](const Json& rows) {
    return rows.size() == 1 && rows[0]["state"] == "completed" &&
           rows[0]["local_path"] == (downloads / "Album/01 x.flac").string();
  });

  // The completion's scan and organising run leave the file in its place in the library.
  const std::string organised = (music / "A/B/01 - T.flac").string();
  Json tracks;
  // Polled because the scan and the move go on after the completed event; until they end the list
  // may be empty or show the path under Downloads.
  for (auto until = std::chrono::steady_clock::now() + 120s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
    tracks = run("all_tracks");
    if (tracks.size() == 1 && tracks[0]["path"] == organised) break;
  }
  ASSERT_EQ(tracks.size(), 1u) << tracks.dump();
  EXPECT_EQ(tracks[0]["path"], organised);
  EXPECT_EQ(tracks[0]["title"], "T");
  EXPECT_TRUE(fs::exists(organised));
  // The file was moved, not copied.
  EXPECT_FALSE(fs::exists(downloads / "Album/01 x.flac"));
  EXPECT_EQ(session_->finish(), 0);
}

}  // namespace
