// The player in the real start-up: the output is chosen by CORVANE_AUDIO_OUTPUT, and a machine
// without a sound device still starts (only playing needs the device).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "cv/base/process.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/tracks.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

// Hands `input`, one JSON request per line, to the harness program and returns its replies by
// their numeric `id`. A reply without a numeric id is dropped, and a later reply with the same id
// replaces the earlier one. `code` gets the exit status, or -1 with an empty map when the program
// could not be run.
std::map<int, nlohmann::json> run(const cv::test::TempDir& home, const std::string& input,
                                  std::vector<std::pair<std::string, std::string>> env, int& code) {
  cv::proc::Options opts;
  // All folders lie under the test's own directory, and ALSA is pointed at a configuration file
  // that this test does not create, so the outcome does not hang on the machine's sound set-up.
  opts.env = {{"HOME", home.path().string()},
              {"XDG_CONFIG_HOME", (home / "config").string()},
              {"XDG_DATA_HOME", (home / "data").string()},
              {"ALSA_CONFIG_PATH", (home / "no-alsa.conf").string()}};
  for (auto& e : env) opts.env.push_back(e);
  auto out = cv::proc::run({std::string(CV_TEST_BIN_DIR) + "/corvane-harness"}, input, opts);
  EXPECT_TRUE(out);
  code = out ? out->status.code : -1;
  std::map<int, nlohmann::json> replies;
  std::istringstream lines(out ? out->stdout_text : "");
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::json::parse(line);
    if (j.contains("id") && j["id"].is_number()) replies[j["id"].get<int>()] = j;
  }
  return replies;
}

TEST(PlayerStartUp, PlaysOnTheNullOutputAndStartsWithoutADevice) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
  cv::test::TempDir home;
  std::filesystem::create_directories(home / "music");
  auto file = cv::test::make_audio_file(home / "music", "a", {});
  std::int64_t id = 0;
  {
    // The block closes this connection before the harness, a separate process, opens the same file
    // through XDG_DATA_HOME.
    auto conn = cv::core::db::open_database(home / "data/Corvane/library.db");
    ASSERT_TRUE(conn);
    cv::core::db::NewTrack t;
    t.path = file.string();
    t.title = "a";
    t.format = "FLAC";
    t.duration_ms = 1000;
    auto r = cv::core::db::upsert_track(*conn, t);
    ASSERT_TRUE(r);
    id = *r;
  }
  const std::string input = "{\"id\":1,\"cmd\":\"set_queue_and_play\",\"args\":{\"trackIds\":[" +
                            std::to_string(id) + "]}}\n{\"id\":2,\"cmd\":\"get_player_state\"}\n";
  int code = 0;
  auto on_null = run(home, input, {{"CORVANE_AUDIO_OUTPUT", "null"}}, code);
  EXPECT_EQ(code, 0);
  // Indexing the map for a missing reply yields a null JSON value, so the comparison fails with a
  // message instead of crashing.
  EXPECT_EQ(on_null[1]["result"]["state"], "playing") << on_null[1];
  EXPECT_EQ(on_null[2]["result"]["queue"][0]["id"], id);

  // The product's output with no usable ALSA set-up: start-up succeeds, playing fails.
  auto no_device = run(home, input, {}, code);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(no_device[1]["ok"].get<bool>()) << no_device[1];
  EXPECT_EQ(no_device[2]["result"]["state"], "stopped");
}

}  // namespace
