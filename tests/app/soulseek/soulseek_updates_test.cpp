// Checking for and installing a newer daemon, and downloading it at a start, against a fake
// code host and the fake daemon program installed where the real one goes.

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cv/slsk/sidecar/install.hpp"
#include "fakes/release_host.hpp"
#include "fixtures/zip_fixtures.hpp"
#include "sidecar/install_detail.hpp"
#include "soulseek_daemon_fixture.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

using cv::test::eventually;
using soulseek_daemon_fixture::Answer;
using soulseek_daemon_fixture::SoulseekDaemon;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Updates come from a fake code host, whose API publishes each archive's digest.
class SoulseekUpdates : public SoulseekDaemon {
 protected:
  SoulseekUpdates() {
    ::setenv("CORVANE_SLSKD_DOWNLOAD_URL", host_.server.base_url().c_str(), 1);
    ::setenv("CORVANE_SLSKD_RELEASES_URL", host_.server.base_url().c_str(), 1);
  }
  ~SoulseekUpdates() override {
    ::unsetenv("CORVANE_SLSKD_DOWNLOAD_URL");
    ::unsetenv("CORVANE_SLSKD_RELEASES_URL");
  }
  std::string fake_release() {
    return cv::test::make_zip(
        {cv::test::zip_entry_from_file(fs::path(CV_TEST_BIN_DIR) / "fake-slskd", "slskd")});
  }
  cv::test::FakeReleaseHost host_;
};

TEST_F(SoulseekUpdates, CheckComparesTheInstalledVersionWithTheLatestTag) {
  host_.set_latest(R"({"tag_name":"v0.27.0","name":"x"})");
  EXPECT_EQ(run_async("slskd_update_check").body,
            R"({"installed":"0.26.0","latest":"0.27.0","update_available":true})");
  // With a daemon running its own answer counts; the record is not read.
  cv::test::write_file(bin_dir() / ".version", "9.9.9");
  ASSERT_TRUE(run_async("slsk_setup").ok);
  EXPECT_EQ(run_async("slskd_update_check").body,
            R"({"installed":"0.26.0","latest":"0.27.0","update_available":true})");
  host_.set_latest(R"({"message":"rate limited"})", 403);
  EXPECT_EQ(run_async("slskd_update_check").body,
            R"({"installed":"0.26.0","latest":null,"update_available":false})");
}

TEST_F(SoulseekUpdates, InstallReplacesTheDaemonAndStartsItAgain) {
  host_.set_latest(R"({"tag_name":"0.27.0"})");
  host_.publish("0.27.0", fake_release());
  ASSERT_TRUE(run_async("slsk_setup").ok);
  Answer installed = run_async("slskd_update_install");
  ASSERT_TRUE(installed.ok) << installed.body;
  EXPECT_EQ(installed.body, R"("0.27.0")");
  EXPECT_EQ(cv::test::read_file(bin_dir() / ".version"), "0.27.0");
  EXPECT_TRUE(running());
  EXPECT_EQ(starts().size(), 2u);
  // The restart kept the newer version: the pinned one was not fetched over it.
  EXPECT_EQ(host_.downloads(), 1u);

  // The same version again downloads nothing, yet starts the daemon again.
  ASSERT_TRUE(run_async("slskd_update_install").ok);
  EXPECT_EQ(host_.downloads(), 1u);
  EXPECT_EQ(starts().size(), 3u);
}

// A start that must download the daemon from a host that trickles: a second connect and the
// stop both answer while the download runs, each overtaking the start before it, and
// nothing of the download is left.
TEST_F(SoulseekUpdates, ASlowReleaseHostNeverHoldsUpALaterSetupOrTheStop) {
  fs::remove(bin_dir() / "slskd");
  fs::remove(bin_dir() / ".version");
  std::string slow(4 << 20, '\0');
  std::mt19937 gen(11);
  for (char& c : slow) c = static_cast<char>(gen());
  using Digests = std::map<std::string, std::string>;
  cv::slsk::set_slskd_digest_table_for_tests(Digests{{"0.26.0", cv::slsk::hex_lower(slow)}});
  // About 40 kB/s: well above the low-speed limit, and minutes for the whole archive.
  host_.serve_slowly("0.26.0", slow, 2048, 50ms);

  auto first = start_async("slsk_setup");
  ASSERT_TRUE(eventually([&] { return host_.downloads() == 1; }));
  auto second = start_async("slsk_setup");
  EXPECT_EQ(first.get().error(), "the Soulseek start was replaced by a newer one");
  ASSERT_TRUE(eventually([&] { return host_.downloads() == 2; }));
  EXPECT_EQ(run_async("slsk_stop").body, "null");
  EXPECT_EQ(second.get().error(), "the Soulseek start was stopped");

  const std::string fetching =
      R"({"connected":false,"logged_in":false,"message":"fetching slskd","running":false})";
  EXPECT_EQ(status_events(),
            (std::vector<std::string>{fetching, fetching,
                                      R"({"connected":false,"logged_in":false,"running":false})"}));
  EXPECT_FALSE(running());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(bin_dir()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});

  // Served as it should be, the same start installs the daemon and brings it up.
  const std::string release = fake_release();
  cv::slsk::set_slskd_digest_table_for_tests(Digests{{"0.26.0", cv::slsk::hex_lower(release)}});
  host_.server.get(cv::test::FakeReleaseHost::asset_path("0.26.0"),
                   [release](const httplib::Request&, httplib::Response& res) {
                     res.set_content(release, "application/zip");
                   });
  Answer setup = run_async("slsk_setup");
  cv::slsk::set_slskd_digest_table_for_tests(std::nullopt);
  ASSERT_TRUE(setup.ok) << setup.body;
  EXPECT_TRUE(running());
  EXPECT_EQ(cv::test::read_file(bin_dir() / ".version"), "0.26.0");
}

TEST_F(SoulseekUpdates, AStopEndsAnUpdateStillDownloading) {
  host_.set_latest(R"({"tag_name":"0.27.0"})");
  const std::string slow(4 << 20, 'u');
  cv::slsk::set_slskd_digest_table_for_tests(
      std::map<std::string, std::string>{{"0.27.0", cv::slsk::hex_lower(slow)}});
  host_.serve_slowly("0.27.0", slow, 2048, 50ms);
  auto update = start_async("slskd_update_install");
  ASSERT_TRUE(eventually([&] { return host_.downloads() == 1; }));
  EXPECT_EQ(run_async("slsk_stop").body, "null");
  const Answer updated = update.get();
  cv::slsk::set_slskd_digest_table_for_tests(std::nullopt);
  EXPECT_EQ(updated.error(), "slskd release download cancelled");
  // The installed daemon is as it was, and nothing of the download is left.
  EXPECT_EQ(cv::test::read_file(bin_dir() / ".version"), "0.26.0");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(bin_dir()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".version", "slskd"}));
}

TEST_F(SoulseekUpdates, AFailedUpdateLeavesTheDaemonRunning) {
  ASSERT_TRUE(run_async("slsk_setup").ok);
  // No latest release at all.
  EXPECT_EQ(run_async("slskd_update_install").error(), "GitHub releases request failed");
  // A latest release whose archive is missing: the whole chain, and nothing was stopped.
  host_.set_latest(R"({"tag_name":"0.27.0"})");
  host_.publish("0.27.0", fake_release());
  host_.serve("0.27.0", "");
  host_.server.get("/slskd/slskd/releases/download/.*",
                   [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  Answer failed = run_async("slskd_update_install");
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.error().rfind("slskd release download failed", 0), 0u) << failed.error();
  EXPECT_TRUE(running());
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(cv::test::read_file(bin_dir() / ".version"), "0.26.0");
}

}  // namespace
}  // namespace corvane
