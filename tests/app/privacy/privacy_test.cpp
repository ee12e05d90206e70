// The privacy report, the public-IP and VPN checks, and the history purges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cv/core/db/sqlite.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "fakes/fake_http.hpp"
#include "player_app.hpp"
#include "privacy/privacy_commands.hpp"
#include "support/temp_dir.hpp"
#include "support/text_match.hpp"
#include "support/yaml_lines.hpp"

namespace corvane {
namespace {

using cv::test::FakeHttpServer;
using test::Answer;

// Indentation before a key and quotes around a value are dropped. A key with a colon and nothing
// after it gives an empty string; a key without a colon, or no such key, gives no value.
TEST(YamlLineValue, FirstMatchingLineByPlainScan) {
  const std::string yml =
      "web:\n  port: 5030\n  portal: 1\nsoulseek:\n  listen_port: \"50300\"\n  empty:\n"
      "  nocolon\n";
  EXPECT_EQ(cv::test::yaml_line_value(yml, "port"), "5030");
  EXPECT_EQ(cv::test::yaml_line_value(yml, "portal"), "1");
  EXPECT_EQ(cv::test::yaml_line_value(yml, "listen_port"), "50300");
  EXPECT_EQ(cv::test::yaml_line_value(yml, "empty"), "");
  EXPECT_EQ(cv::test::yaml_line_value(yml, "nocolon"), std::nullopt);
  EXPECT_EQ(cv::test::yaml_line_value(yml, "missing"), std::nullopt);
  EXPECT_EQ(cv::test::yaml_line_value("", "port"), std::nullopt);
  // The first line that begins with the key decides, even without a colon.
  EXPECT_EQ(cv::test::yaml_line_value("porter\nport: 1\n", "port"), std::nullopt);
}

TEST(VpnLikeInterfaces, NamesOfUnindentedLines) {
  // A name runs from the start of an unindented line to its colon, or to the line's end as for the
  // bare "utun". "utun0" is left out while "utun3" and "utun00" count, "ipsec" is found inside a
  // name, and "tun0" is reported as often as it is listed.
  const std::string listing =
      "lo0: flags=8049<UP>\n\tinet 127.0.0.1\nutun0: x\nutun3: x\ntun0: x\r\n"
      "    tun9: indented\ntap1: x\nppp0: x\nmyipsec0: x\nwg0: x\neth0: x\nutun\nutun00: x\n"
      "  \n: nameless\ntun0: again\n";
  EXPECT_EQ(vpn_like_interfaces(listing),
            (std::vector<std::string>{"utun3", "tun0", "tap1", "ppp0", "myipsec0", "utun", "utun00",
                                      "tun0"}));
  EXPECT_TRUE(vpn_like_interfaces("").empty());
}

TEST(VpnLikeInterfaces, WithoutTheListingProgramTheSystemNamesThem) {
  const auto names = [] { return std::vector<std::string>{"lo", "tun0", "eth0", "utun0", "wg0"}; };
  // The program is there: its listing decides, the system's names are not asked for.
  bool asked = false;
  // Records that the fallback was called, so the test can show it was not needed.
  const auto counting = [&] {
    asked = true;
    return names();
  };
  cv::test::TempDir dir;
  cv::test::write_file(dir / "ifconfig", "#!/bin/sh\nprintf 'ppp0: x\\nlo: x\\n'\n");
  // The script must be executable, or it could not be started as the listing program.
  std::filesystem::permissions(dir / "ifconfig", std::filesystem::perms::owner_all);
  EXPECT_EQ(vpn_interfaces((dir / "ifconfig").string(), counting),
            std::vector<std::string>{"ppp0"});
  EXPECT_FALSE(asked);
  // Missing: the same test over the system's names.
  EXPECT_EQ(vpn_interfaces((dir / "missing").string(), names), std::vector<std::string>{"tun0"});

  // The system's own list has the loopback interface, once.
  if (!std::filesystem::exists("/sys/class/net/lo")) GTEST_SKIP() << "no loopback interface here";
  // Which other interfaces exist depends on the machine, so only the loopback one is checked.
  const auto system = system_interface_names();
  EXPECT_EQ(std::count(system.begin(), system.end(), "lo"), 1);
}

// Each test gets its own app. The destructor also runs after a failed ASSERT, so the address of
// one test's server does not reach later tests in the process.
class Privacy : public ::testing::Test {
 protected:
  ~Privacy() override { unsetenv("CORVANE_IP_ECHO_URL"); }
  test::PlayerApp app_;
};

TEST_F(Privacy, ReportReadsSettingsAndTheDaemonFile) {
  // Only the path is set at first: the folder is not created until after the first report, which
  // therefore shows null for both ports.
  const auto dir = app_.home.path() / "slskd";
  {
    // The block gives the configuration back before the command runs, so the command can lock it
    // in its turn.
    auto config = app_.state->config.lock();
    config->slskd.data_dir = dir;
    config->soulseek.share_folders = {"/a", "/b", "/c"};
    config->soulseek.sharing_paused = true;
  }
  Answer a = app_.call("privacy_check");
  ASSERT_TRUE(a.ok) << a.text;
  // Comparing the text pins the key order too, and shows that a name not set is null rather than
  // an empty string.
  EXPECT_EQ(a.text,
            R"({"keep_chat_history":true,"listen_port":null,"share_count":3,"sharing_paused":true,)"
            R"("upload_slots":1,"upload_speed_limit_kbps":1000,"username":null,"web_port":null})");

  std::filesystem::create_directories(dir);
  std::ofstream(dir / "slskd.yml") << "web:\n  port:\nsoulseek:\n  listen_port: \"50300\"\n";
  app_.state->config.lock()->soulseek.username = "me";
  a = app_.call("privacy_check");
  EXPECT_EQ(a.json()["listen_port"], "50300");
  // A port key without a value reads as an empty string, unlike the null of a missing file. Ports
  // are reported as strings.
  EXPECT_EQ(a.json()["web_port"], "");
  EXPECT_EQ(a.json()["username"], "me");

  // Read from the parsed file as the daemon reads it: a secret holding lines of its own is
  // no port, whatever it says.
  cv::slsk::SlskdConfigFile written;
  written.web.port = 5030;
  written.soulseek.username = "listen_port: 1";
  written.soulseek.password = "x\nlisten_port: 2\nport: 3";
  written.soulseek.listen_port = 50301;
  // Writes into the same folder as the hand-written file above, so the next report must show 50301
  // and 5030 in place of the earlier values.
  ASSERT_TRUE(cv::slsk::write_slskd_config(dir, written));
  a = app_.call("privacy_check");
  EXPECT_EQ(a.json()["listen_port"], "50301");
  EXPECT_EQ(a.json()["web_port"], "5030");
}

TEST_F(Privacy, PublicIpFromTheEchoService) {
  const std::string kUnreadable =
      "\"error decoding response body — the IP address check service's answer could not be "
      "read: try again later\"";
  FakeHttpServer server;
  setenv("CORVANE_IP_ECHO_URL", server.base_url().c_str(), 1);
  // The answer must be a single JSON object with one `ip` that is a string: a repeated key, a
  // missing one, a number or text after the object all end in the same message. The 503 case has a
  // good body, so it shows that the status is judged too; its empty `text` skips the comparison in
  // the loop.
  const struct {
    int status;
    std::string body;
    bool ok;
    std::string text;
  } cases[] = {
      {200, R"({"ip":"203.0.113.7","city":"x"})", true, "\"203.0.113.7\""},
      {200, R"({"ip":"1.2.3.4","ip":"5.6.7.8"})", false, kUnreadable},
      {200, R"({"address":"1.2.3.4"})", false, kUnreadable},
      {200, R"({"ip":7})", false, kUnreadable},
      {200, R"({"ip":"1.2.3.4"} trailing)", false, kUnreadable},
      {503, R"({"ip":"1.2.3.4"})", false, ""},
  };
  for (const auto& c : cases) {
    // Clearing the log makes the size check below mean one request per call, with no repeat after
    // a failure.
    server.clear_requests();
    // `c` is a reference into `cases`, so the handler stays valid for the call made after the
    // loop.
    server.get("/", [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    Answer a = app_.call("privacy_ip_check");
    EXPECT_EQ(a.ok, c.ok) << c.body;
    if (!c.text.empty()) {
      EXPECT_EQ(a.text, c.text) << c.body;
    }
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/?format=json");
    EXPECT_EQ(log[0].header("User-Agent"), "corvane-privacy-check");
  }
  // The handler of the last case is still in place, so this call gets the 503 whose full message
  // the loop left unchecked.
  Answer failed = app_.call("privacy_ip_check");
  EXPECT_EQ(failed.json(),
            "HTTP status 503 Service Unavailable — the IP address check service is busy: try "
            "again in a few minutes");

  // Which service and what to do, never the URL.
  setenv("CORVANE_IP_ECHO_URL", "http://127.0.0.1:9", 1);
  // This address is the local machine itself, so the failed connection needs no network; the test
  // relies on nothing listening on port 9.
  Answer unreachable = app_.call("privacy_ip_check");
  EXPECT_FALSE(unreachable.ok);
  const std::string text = unreachable.json();
  EXPECT_TRUE(cv::test::reads_as(text,
                                 "error sending request (…) — the IP address check service could "
                                 "not be reached: check your internet connection and try again"));
  EXPECT_EQ(text.find("http://"), std::string::npos) << text;
}

TEST_F(Privacy, VpnCheckAlwaysAnswersAList) {
  Answer a = app_.call("privacy_vpn_check");
  ASSERT_TRUE(a.ok) << a.text;
  // The interfaces differ between machines, so only the shape of the answer is checked.
  EXPECT_TRUE(a.json().is_array());
}

TEST_F(Privacy, PurgesDeleteEveryRowAndCountThem) {
  {
    // The library is held for the seeding only; the block releases it before the purge commands
    // need it.
    auto conn = app_.state->library.lock();
    for (const char* sql :
         {"INSERT INTO chat_messages (kind, room, username, text, ts) VALUES ('room', 'r', 'u', "
          "'a', 1)",
          "INSERT INTO chat_messages (kind, peer, username, text, ts) VALUES ('private_in', 'p', "
          "'p', 'b', 2)",
          "INSERT INTO transfers (username, filename, state) VALUES ('u', 'f1', 'completed')"}) {
      ASSERT_TRUE(cv::core::db::execute(*conn, sql, {}, "seeding"));
    }
  }
  // Two chat rows of different kinds go in one purge. The answer is the number of rows deleted, so
  // the 0 on the second call shows that none were left.
  EXPECT_EQ(app_.call("purge_chat_history").text, "2");
  EXPECT_EQ(app_.call("purge_chat_history").text, "0");
  EXPECT_EQ(app_.call("purge_transfer_history").text, "1");
  EXPECT_EQ(app_.call("purge_transfer_history").text, "0");

  // Without its table the delete has to fail, and the reply then names the step that failed, not
  // the database's own error text.
  ASSERT_TRUE(cv::core::db::execute(*app_.state->library.lock(), "DROP TABLE transfers", {}, "x"));
  Answer failed = app_.call("purge_transfer_history");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json(), "purging transfer history");
}

}  // namespace
}  // namespace corvane
