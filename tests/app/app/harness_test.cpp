/*
 * Runs the corvane-harness program as a child process in a temporary home, gives it one JSON
 * request per line as input and checks what comes back. Its output is read as one JSON value per
 * line: replies carry an id, events carry an event name. The exit code and the error text show how
 * the run ended. A test that prepares or inspects files in the home owns the directory itself; the
 * others get one that lasts for the call.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

#include "cv/base/process.hpp"
#include "support/temp_dir.hpp"

namespace {

// `lines` keeps the order of the output, which the check for the closing event relies on.
struct HarnessRun {
  int code;
  std::vector<nlohmann::json> lines;
  std::string err;
};

HarnessRun run_harness_in(const cv::test::TempDir& home, const std::string& input,
                          std::vector<std::pair<std::string, std::string>> env = {}) {
  cv::proc::Options opts;
  // These three point into `home`, so settings and library come from there and not from the
  // account that runs the tests.
  opts.env = {{"HOME", home.path().string()},
              {"XDG_CONFIG_HOME", (home / "config").string()},
              {"XDG_DATA_HOME", (home / "data").string()}};
  for (auto& e : env) opts.env.push_back(e);
  auto out = cv::proc::run({std::string(CV_TEST_BIN_DIR) + "/corvane-harness"}, input, opts);
  EXPECT_TRUE(out) << (out ? "" : out.error().chain());
  HarnessRun r{out->status.code, {}, out->stderr_text};
  std::istringstream lines(out->stdout_text);
  // parse throws on a line that is not JSON, so stray text on standard output fails the test.
  for (std::string line; std::getline(lines, line);) r.lines.push_back(nlohmann::json::parse(line));
  return r;
}

HarnessRun run_harness(const std::string& input,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
  // This home lives only for the call; a test that looks at its files needs run_harness_in.
  cv::test::TempDir home;
  return run_harness_in(home, input, std::move(env));
}

// Events and replies with a null id are left out, and a repeated id keeps its last reply. Indexing
// the result with an id that got no reply yields a null value, not an error.
std::map<int, nlohmann::json> replies_by_id(const HarnessRun& r) {
  std::map<int, nlohmann::json> m;
  // The lines are const here, and a const json must not be indexed with an absent key, so contains
  // has to come first.
  for (auto& l : r.lines)
    if (l.contains("id") && l["id"].is_number()) m[l["id"].get<int>()] = l;
  return m;
}

TEST(Harness, AnswersUnknownCommandsAndPluginsThenExits) {
  // Request 2 differs from a real command only in its capital letter, so names must match by case.
  // Requests 3 and 5 take their answers from the dialogs variable, and request 4 must be refused
  // for its file URL.
  auto r = run_harness(
      "{\"id\":1,\"cmd\":\"nope\",\"args\":{}}\n"
      "{\"id\":2,\"cmd\":\"Get_config\"}\n"
      "{\"id\":3,\"cmd\":\"plugin:dialog|open\",\"args\":{\"options\":{}}}\n"
      "{\"id\":4,\"cmd\":\"plugin:opener|open_url\",\"args\":{\"url\":\"file:///etc/passwd\"}}\n"
      "{\"id\":5,\"cmd\":\"plugin:dialog|confirm\",\"args\":{\"message\":\"Sure?\"}}\n",
      {{"CORVANE_HARNESS_DIALOGS", R"({"open":["/music/a"],"confirm":true})"}});
  EXPECT_EQ(r.code, 0) << r.err;
  auto by_id = replies_by_id(r);
  EXPECT_EQ(by_id[1],
            nlohmann::json::parse(R"({"id":1,"ok":false,"error":"Command nope not found"})"));
  EXPECT_EQ(by_id[2]["error"], "Command Get_config not found");
  EXPECT_EQ(by_id[3]["result"], nlohmann::json::parse(R"(["/music/a"])"));
  EXPECT_FALSE(by_id[4]["ok"].get<bool>());
  EXPECT_EQ(by_id[5]["result"], true);
  // The exit path reports Soulseek as stopped, after every reply.
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(
      r.lines.back(),
      nlohmann::json::parse(
          R"({"event":"slsk://status","payload":{"running":false,"connected":false,"logged_in":false}})"));
}

TEST(Harness, MalformedLinesGetAnErrorReply) {
  // The first line has no id to answer to; the second parses and has an id but names no command,
  // so its error must come back under 7.
  auto r = run_harness("not json\n{\"id\":7}\n");
  EXPECT_EQ(r.code, 0);
  auto by_id = replies_by_id(r);
  EXPECT_FALSE(by_id[7]["ok"].get<bool>());
  // Counted from the raw lines because replies_by_id drops null ids.
  int null_ids = 0;
  for (auto& l : r.lines)
    if (l.contains("id") && l["id"].is_null()) ++null_ids;
  EXPECT_EQ(null_ids, 1);
}

TEST(Harness, FirstStartAnswersDefaultsAndWritesNoSettings) {
  cv::test::TempDir home;
  auto r = run_harness_in(
      home, "{\"id\":1,\"cmd\":\"get_app_version\"}\n{\"id\":2,\"cmd\":\"get_config\"}\n");
  ASSERT_EQ(r.code, 0) << r.err;
  auto by_id = replies_by_id(r);
  EXPECT_EQ(by_id[1]["result"], "0.1.52");
  const auto& config = by_id[2]["result"];
  EXPECT_EQ(config["music_folders"], nlohmann::json::array());
  // The expected folder follows from XDG_DATA_HOME as set by run_harness_in, so it differs from
  // run to run.
  EXPECT_EQ(config["download_dir"], (home / "data" / "Corvane" / "downloads").string());
  EXPECT_TRUE(config["external_slskd"].is_null());
  EXPECT_TRUE(config["soulseek"]["password"].is_null());
  EXPECT_FALSE(std::filesystem::exists(home / "config" / "Corvane" / "config.toml"));
  EXPECT_TRUE(std::filesystem::exists(home / "data" / "Corvane" / "library.db"));
}

TEST(Harness, RestoresLastfmOnlyWithAllFourValues) {
  auto lastfm_events = [](const HarnessRun& r) {
    std::vector<nlohmann::json> out;
    // Replies have no event key; value() gives them the default, so they are passed over like
    // events of another name.
    for (auto& l : r.lines)
      if (l.value("event", "") == "lastfm://status") out.push_back(l["payload"]);
    return out;
  };
  {
    cv::test::TempDir home;
    cv::test::write_file(home / "config/Corvane/config.toml",
                         "[lastfm]\napi_key = \"k\"\napi_secret = \"s\"\nusername = \"u\"\n");
    // With no input, the lines can only come from start-up and exit. The settings hold three of
    // the four keys, so no status event is expected.
    auto r = run_harness_in(home, "");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(lastfm_events(r).empty());
  }
  {
    cv::test::TempDir home;
    cv::test::write_file(
        home / "config/Corvane/config.toml",
        "[lastfm]\napi_key = \"k\"\napi_secret = \"s\"\nusername = \"u\"\nsession_key = \"\"\n");
    auto r = run_harness_in(home, "");
    ASSERT_EQ(r.code, 0) << r.err;
    auto events = lastfm_events(r);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              nlohmann::json::parse(R"({"configured":true,"connected":true,"username":"u"})"));
  }
}

// Each case spoils one file before the start. The program must then exit with 1 and name the
// failed step in its error text.
TEST(Harness, StartUpFailuresStopWithTheirText) {
  struct Case {
    const char* what;
    void (*prepare)(const cv::test::TempDir&);
    const char* text;
  } cases[] = {
      {"malformed settings",
       [](const cv::test::TempDir& h) {
         cv::test::write_file(h / "config/Corvane/config.toml", "music_folders = [\n");
       },
       "parsing config file"},
      {"settings of the wrong type",
       [](const cv::test::TempDir& h) {
         cv::test::write_file(h / "config/Corvane/config.toml", "music_folders = 3\n");
       },
       "parsing config file"},
      {"a folder in place of the settings",
       [](const cv::test::TempDir& h) {
         // A missing settings file is a normal first start, so the read is made to fail with a
         // folder at that path.
         std::filesystem::create_directories(h / "config/Corvane/config.toml");
       },
       "reading config file"},
      {"a library that is not a database",
       [](const cv::test::TempDir& h) {
         cv::test::write_file(h / "data/Corvane/library.db", std::string(4096, 'x'));
       },
       "opening database"},
  };
  for (const auto& c : cases) {
    cv::test::TempDir home;
    c.prepare(home);
    auto r = run_harness_in(home, "{\"id\":1,\"cmd\":\"get_app_version\"}\n");
    EXPECT_EQ(r.code, 1) << c.what;
    // The request waiting in the input must go unanswered too: the failure comes before the first
    // reply.
    EXPECT_TRUE(r.lines.empty()) << c.what;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << c.what << ": " << r.err;
  }
}

}  // namespace
