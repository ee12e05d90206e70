// The daemon as a process: orphans of this installation, its error stream, what is shown of it.

#include "cv/slsk/sidecar/daemon_process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "cv/base/process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace {

using cv::test::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool ended(cv::proc::Child& child) {
  auto status = child.try_wait();
  return status && status->has_value();
}

// Waits until /proc shows the process with its final argument vector (after its exec).
bool shows_argv(int pid, const std::string& first) {
  // /proc files have no size: read them as streams.
  return eventually([&] {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.rfind(first + '\0', 0) == 0;
  });
}

// A fake daemon installed at `exe`, started as a start starts it, that never becomes ready.
cv::Result<cv::proc::Child> start_hanging(const fs::path& exe, const fs::path& config,
                                          bool ignore_term = false, const fs::path& log = {}) {
  cv::proc::Options options;
  options.env = {{"FAKE_SLSKD_SCENARIO", "hang"}};
  if (!log.empty()) options.env.emplace_back("FAKE_SLSKD_LOG", log.string());
  if (ignore_term) options.env.emplace_back("FAKE_SLSKD_IGNORE_TERM", "1");
  options.stderr_mode = cv::proc::Stdio::Null;
  return cv::proc::spawn({exe.string(), "--config", config.string(), "--app-dir", "/nowhere",
                          "--no-version-check", "--no-logo"},
                         options);
}

void install_fake(const fs::path& exe) {
  fs::create_directories(exe.parent_path());
  fs::copy_file(fs::path(CV_TEST_BIN_DIR) / "fake-slskd", exe);
}

TEST(StaleDaemons, OnlyThisInstallationsExactCommandLineIsEnded) {
  cv::test::TempDir home;
  const fs::path exe = home / "bin/slskd";
  const fs::path config = home / "data/slskd.yml";
  install_fake(exe);
  auto orphan = start_hanging(exe, config);
  ASSERT_TRUE(orphan) << orphan.error().chain();
  // Decoys: the marker and both paths in one command-line word, and another configuration.
  const std::string decoy_argv0 = "x " + exe.string() + " --config " + config.string();
  auto decoy = cv::proc::spawn({"bash", "-c", "exec -a \"$0\" sleep 300", decoy_argv0});
  ASSERT_TRUE(decoy);
  auto other = start_hanging(exe, home / "other/slskd.yml");
  ASSERT_TRUE(other);
  ASSERT_TRUE(shows_argv(orphan->pid(), exe.string()));
  ASSERT_TRUE(shows_argv(decoy->pid(), decoy_argv0));
  ASSERT_TRUE(shows_argv(other->pid(), exe.string()));

  auto signalled = cv::slsk::kill_stale_slskd(exe, config, 5s);
  EXPECT_EQ(signalled, std::vector<int>{orphan->pid()});
  EXPECT_TRUE(eventually([&] { return ended(*orphan); }));
  EXPECT_FALSE(ended(*decoy));
  EXPECT_FALSE(ended(*other));
}

TEST(StaleDaemons, OneThatIgnoresTheRequestIsKilledAfterTheGrace) {
  cv::test::TempDir home;
  const fs::path exe = home / "bin/slskd";
  const fs::path config = home / "slskd.yml";
  install_fake(exe);
  auto stubborn = start_hanging(exe, config, true, home / "fake.log");
  ASSERT_TRUE(stubborn);
  // Its start line comes after it has set its signals aside.
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::exists(home / "fake.log", ec) &&
           cv::test::read_file(home / "fake.log").find("\"start\"") != std::string::npos;
  }));
  cv::slsk::kill_stale_slskd(exe, config, 300ms);
  ASSERT_TRUE(eventually([&] { return ended(*stubborn); }));
  EXPECT_EQ(stubborn->wait()->signal, SIGKILL);
}

TEST(DaemonErrorStream, SecretsAreMaskedAndLongTextsCut) {
  const std::vector<std::string> secrets = {"k3y", "", "pa55"};
  EXPECT_EQ(cv::slsk::redact_for_display("bad key k3y and pa55, k3y again", secrets),
            "bad key *** and ***, *** again");
  std::string long_text(10000, 'a');
  long_text += "é end";
  auto cut = cv::slsk::redact_for_display(long_text, secrets, 100);
  EXPECT_LE(cut.size(), 110u);
  EXPECT_TRUE(cut.ends_with("é end"));
}

TEST(DaemonErrorStream, TheTailKeepsTheLastBytesOfAFlood) {
  cv::proc::Options piped;
  piped.stdout_mode = cv::proc::Stdio::Pipe;
  piped.stderr_mode = cv::proc::Stdio::Null;
  auto writer = cv::proc::spawn(
      {"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x; echo; echo last"}, piped);
  ASSERT_TRUE(writer);
  cv::slsk::StderrTail tail(writer->take_fd(cv::proc::Stream::Out));
  std::string kept = tail.collect(60s);
  EXPECT_TRUE(kept.ends_with("x\nlast"));
  EXPECT_LE(kept.size(), cv::slsk::StderrTail::kKeep);
  EXPECT_TRUE(writer->wait()->success());
}

}  // namespace
