/*
 * Compares the JSON that write_config_json makes from an AppConfig with literal text. Each test
 * starts from app_config_default(), and json_of() runs the writer for the two tests that expect
 * success. The failing case calls the writer itself, since it needs both the error and the
 * writer's text afterwards.
 */
#include "wire/config_json.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "config_env.hpp"

namespace cv::core::config {
namespace {

using corvane::wire::write_config_json;

// EXPECT is used because gtest's ASSERT macros only work in functions that return void.
std::string json_of(const AppConfig& c) {
  cv::json::Writer w;
  auto ok = write_config_json(w, c);
  EXPECT_TRUE(ok) << ok.error().chain();
  return w.take();
}

TEST(ConfigJson, DefaultsWriteEveryKeyWithNullForAbsentValues) {
  cv::test::EnvGuard env;
  // The default folders are built from this variable, so it must be set before
  // app_config_default() runs; otherwise the expected paths would depend on the machine.
  env.set("XDG_DATA_HOME", "/srv/data");
  // The whole text is compared, so key order and number format count as well: 1.0 must not become
  // 1.
  EXPECT_EQ(
      json_of(app_config_default()),
      R"({"music_folders":[],"download_dir":"/srv/data/Corvane/downloads",)"
      R"("incomplete_dir":"/srv/data/Corvane/incomplete",)"
      R"("slskd":{"bin_path":null,"data_dir":"/srv/data/Corvane/slskd"},"external_slskd":null,)"
      R"("playback":{"volume":1.0,"gapless":true,"replaygain_enabled":false,)"
      R"("replaygain_preamp_db":0.0,"eq_bands":[0.0,0.0,0.0,0.0,0.0]},)"
      R"("soulseek":{"username":null,"password":null,"share_folders":[],"upload_slots":1,)"
      R"("download_slots":2,"upload_speed_limit_kbps":1000,"download_speed_limit_kbps":1000,)"
      R"("auto_join_rooms":[],"sharing_paused":false,"keep_chat_history":true},)"
      R"("lastfm":{"api_key":null,"api_secret":null,"username":null,"session_key":null},)"
      R"("organize":{"pattern":"%albumartist%/%album%/%track% - %title%",)"
      R"("auto_organize_downloads":false}})");
}

TEST(ConfigJson, PresentValuesAsStoredButSecretsAsNull) {
  AppConfig c = app_config_default();
  c.music_folders = {"/a", "/b \"x\""};
  c.download_dir = "/dl";
  c.incomplete_dir = "/inc";
  c.slskd = SlskdSettings{"/bin/slskd", "/d"};
  c.external_slskd = ExternalSlskd{"http://h", "k"};
  c.playback.volume = 0.1F;  // a float sent as the user set it, not widened to 0.10000000149…
  // JSON has no NaN, so null is expected in its place.
  c.playback.replaygain_preamp_db = std::numeric_limits<double>::quiet_NaN();
  c.playback.eq_bands = {0.3F, -2.0F};
  // An empty name is still a present value and is expected as "", not null.
  c.soulseek.username = "";
  c.soulseek.password = "pw";
  c.lastfm = LastfmConfig{"key", "secret", "bob", "sess"};
  const std::string json = json_of(c);
  for (const char* part : {
           R"({"music_folders":["/a","/b \"x\""],"download_dir":"/dl","incomplete_dir":"/inc",)",
           R"("slskd":{"bin_path":"/bin/slskd","data_dir":"/d"},)",
           R"("external_slskd":{"url":"http://h","api_key":null},)",
           R"("playback":{"volume":0.1,"gapless":true,"replaygain_enabled":false,)"
           R"("replaygain_preamp_db":null,"eq_bands":[0.3,-2.0]},)",
           R"("soulseek":{"username":"","password":null,)",
           // Secrets never reach the page.
           R"("lastfm":{"api_key":"key","api_secret":null,"username":"bob","session_key":null},)",
       }) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\nin " << json;
  }
}

TEST(ConfigJson, PathThatIsNotUtf8FailsAndWritesNothing) {
  AppConfig c = app_config_default();
  // The byte C3 opens a two-byte UTF-8 sequence, and nothing follows it here.
  c.soulseek.share_folders = {std::filesystem::path("/share/\xc3")};
  cv::json::Writer w;
  auto ok = write_config_json(w, c);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().chain(), "path contains invalid UTF-8 characters");
  // The soulseek table comes after several others, so empty text shows that the keys before the
  // bad path are not left behind either.
  EXPECT_EQ(w.str(), "");
}

}  // namespace
}  // namespace cv::core::config
