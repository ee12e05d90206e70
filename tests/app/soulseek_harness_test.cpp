// The whole road through the console harness: credentials, a first connect that installs the
// daemon from a fake code host, its status events, and the stop.

#include <gtest/gtest.h>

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
#include "fakes/release_host.hpp"
#include "fixtures/zip_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// A running harness: lines go in, answers and events are collected as they come.
class Session {
 public:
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
    reader_ = std::thread([this] {
      (void)child_.read_lines(cv::proc::Stream::Out, [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(Json::parse(line));
        changed_.notify_all();
      });
    });
  }
  ~Session() {
    child_.close_stdin();
    if (reader_.joinable()) reader_.join();
  }

  void send(int id, const std::string& cmd, const Json& args = Json::object()) {
    const Json line = {{"id", id}, {"cmd", cmd}, {"args", args}};
    ASSERT_TRUE(child_.write_stdin(line.dump() + "\n"));
  }
  // The answer to a request, waited for.
  Json answer(int id) {
    Json found;
    wait([&] {
      for (const auto& l : lines_)
        if (l.contains("id") && l["id"] == id) return found = l, true;
      return false;
    });
    return found;
  }
  std::vector<Json> statuses() {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& l : lines_)
      if (l.value("event", "") == "slsk://status") out.push_back(l["payload"]);
    return out;
  }
  // Ends the session the way a window is closed, and gives the exit code.
  int finish() {
    child_.close_stdin();
    if (reader_.joinable()) reader_.join();
    auto status = child_.wait();
    return status ? status->code : -1;
  }

 private:
  template <class Pred>
  void wait(Pred&& pred) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 120s, pred)) << "no such line came";
  }

  cv::proc::Child child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> lines_;
};

// A harness whose first connect installs the fake daemon, packed under `entry`, from a fake
// code host; the daemon writes its log into the home.
class SoulseekHarness : public ::testing::Test {
 protected:
  void open(const std::string& entry) {
    host_.publish("0.26.0", cv::test::make_zip({cv::test::zip_entry_from_file(
                                fs::path(CV_TEST_BIN_DIR) / "fake-slskd", entry)}));
    session_ = std::make_unique<Session>(
        home_, std::vector<std::pair<std::string, std::string>>{
                   {"CORVANE_SLSKD_DOWNLOAD_URL", host_.server.base_url()},
                   {"CORVANE_SLSKD_RELEASES_URL", host_.server.base_url()},
                   {"FAKE_SLSKD_LOG", (home_ / "daemon.log").string()}});
  }
  // Credentials, then the connect: asynchronous commands run side by side, so the start
  // waits for the saved credentials.
  Json connect() {
    session_->send(1, "slsk_set_credentials", {{"username", "alice"}, {"password", "pa55"}});
    EXPECT_EQ(session_->answer(1)["result"], nullptr);
    session_->send(2, "slsk_setup");
    return session_->answer(2);
  }
  int daemon_pid() {
    std::ifstream log(home_ / "daemon.log");
    std::string first;
    std::getline(log, first);
    return Json::parse(first)["pid"].get<int>();
  }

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

  auto statuses = session_->statuses();
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0]["message"], "fetching slskd");
  EXPECT_TRUE(statuses[1]["logged_in"].get<bool>());
  EXPECT_EQ(statuses[1]["version"], "0.26.0");

  // Installed from the archive: the executable moved up from its folder, the records beside it.
  const fs::path bin = home_ / "data/Corvane/bin";
  EXPECT_TRUE(fs::exists(bin / "slskd"));
  EXPECT_EQ(cv::test::read_file(bin / ".version"), "0.26.0");
  EXPECT_EQ(cv::test::read_file(bin / ".sha256").size(), 64u);
  EXPECT_FALSE(fs::exists(bin / cv::slsk::slskd_asset_name("0.26.0")));

  const int pid = daemon_pid();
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
  EXPECT_EQ(session_->finish(), 0);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  EXPECT_EQ(session_->statuses().back()["running"], false);
}

}  // namespace
