/*
 * Checks how an AppConfig travels between memory and its TOML file. load() starts from the
 * defaults and lays the file's keys over them, refusing wrong types and ranges; save() turns the
 * record into text and then replaces the file whole; remove_interrupted_saves() clears the
 * temporary files a stopped save leaves. The fixture points the XDG variables at fixed or
 * temporary places, so defaults are predictable and files land in a folder of the test's own.
 * Expected records are mostly built by editing app_config_default() and compared whole, which also
 * catches a change in an unrelated field.
 */
#include "cv/core/config/app_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "config_env.hpp"
#include "support/temp_dir.hpp"

namespace cv::core::config {
namespace {

namespace fs = std::filesystem;

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This only has to yield known default paths; the files the tests write go under the temporary
    // folder.
    env_.set("XDG_DATA_HOME", "/srv/data");
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "cfg").string());
  }
  // The fixture creates neither this file nor its folders, so each test decides whether they exist
  // before the call it checks.
  fs::path file() const { return dir_.path() / "Corvane" / "config.toml"; }

  cv::test::EnvGuard env_;
  cv::test::TempDir dir_;
};

// Every value differs from its default, with texts that need escaping.
AppConfig populated() {
  // A field left at its default here would compare equal after a round trip even if save() dropped
  // it. A new setting therefore needs a different value in this function.
  AppConfig c = app_config_default();
  c.music_folders = {"/music/one", "/music/two \"quoted\"", "/music/três"};
  c.download_dir = "/dl";
  c.incomplete_dir = "/dl/.incomplete";
  c.slskd.bin_path = "/opt/slskd/slskd";
  c.slskd.data_dir = "/var/slskd";
  c.external_slskd = ExternalSlskd{"http://127.0.0.1:5030", "k\\e\"y"};
  // 0.1 has no exact binary form, so the round trip holds only if enough digits are written to get
  // the same float back.
  c.playback.volume = 0.1F;
  c.playback.gapless = false;
  c.playback.replaygain_enabled = true;
  c.playback.replaygain_preamp_db = 20.25;
  c.playback.eq_bands = {-12.0F, 0.3F, 1e-7F, 6.5F};
  // Present but empty, which must come back as an empty text and not as an absent value.
  c.soulseek.username = "";
  // Tab, newline, 0x01 and DEL must all be escaped in a basic TOML string. The hex escape ends
  // before the s because s is no hex digit.
  c.soulseek.password = "p\ta\ns\x01s\x7f";
  c.soulseek.share_folders = {"/share"};
  c.soulseek.upload_slots = std::numeric_limits<std::uint16_t>::max();
  c.soulseek.download_slots = 0;
  c.soulseek.upload_speed_limit_kbps = std::numeric_limits<std::uint32_t>::max();
  c.soulseek.download_speed_limit_kbps = 0;
  c.soulseek.auto_join_rooms = {"indie", "jazz [live]"};
  c.soulseek.sharing_paused = true;
  c.soulseek.keep_chat_history = false;
  c.lastfm = LastfmConfig{"key", "secret", "bob", "sess"};
  c.organize.pattern = "%artist%/%title%";
  c.organize.auto_organize_downloads = true;
  return c;
}

TEST_F(ConfigFileTest, DefaultsFollowTheTablesAndTheDataFolder) {
  AppConfig c = app_config_default();
  EXPECT_TRUE(c.music_folders.empty());
  EXPECT_EQ(c.download_dir, fs::path("/srv/data/Corvane/downloads"));
  EXPECT_EQ(c.incomplete_dir, fs::path("/srv/data/Corvane/incomplete"));
  EXPECT_EQ(c.slskd.data_dir, fs::path("/srv/data/Corvane/slskd"));
  // Both sides are worked out from the same XDG_DATA_HOME, so this must stay ahead of the change
  // to that variable below.
  EXPECT_EQ(c.slskd, SlskdSettings::defaults());
  EXPECT_FALSE(c.slskd.bin_path);
  EXPECT_FALSE(c.external_slskd);
  EXPECT_EQ(c.playback.volume, 1.0F);
  EXPECT_TRUE(c.playback.gapless);
  EXPECT_FALSE(c.playback.replaygain_enabled);
  EXPECT_EQ(c.playback.replaygain_preamp_db, 0.0);
  EXPECT_EQ(c.playback.eq_bands, std::vector<float>(5, 0.0F));
  const auto& s = c.soulseek;
  EXPECT_FALSE(s.username);
  EXPECT_FALSE(s.password);
  EXPECT_TRUE(s.share_folders.empty());
  EXPECT_EQ(s.upload_slots, 1);
  EXPECT_EQ(s.download_slots, 2);
  EXPECT_EQ(s.upload_speed_limit_kbps, 1000U);
  EXPECT_EQ(s.download_speed_limit_kbps, 1000U);
  EXPECT_TRUE(s.auto_join_rooms.empty());
  EXPECT_FALSE(s.sharing_paused);
  EXPECT_TRUE(s.keep_chat_history);
  EXPECT_EQ(c.lastfm, LastfmConfig{});
  EXPECT_EQ(c.organize.pattern, "%albumartist%/%album%/%track% - %title%");
  EXPECT_EQ(c.organize.pattern.size(), 39U);
  EXPECT_FALSE(c.organize.auto_organize_downloads);

  // Computed at the moment of the call.
  env_.set("XDG_DATA_HOME", "/elsewhere");
  EXPECT_EQ(app_config_default().download_dir, fs::path("/elsewhere/Corvane/downloads"));
}

TEST_F(ConfigFileTest, ConfigPathIsComputedAfreshFromTheEnvironment) {
  struct Case {
    const char* xdg;
    fs::path expected;
  } cases[] = {
      {"/etc/xdg-test", "/etc/xdg-test/Corvane/config.toml"},
      {"relative/cfg", "/home/tester/.config/Corvane/config.toml"},
      {"", "/home/tester/.config/Corvane/config.toml"},
  };
  // The relative and the empty XDG_CONFIG_HOME are ignored and the path falls back to .config
  // under HOME, so HOME has to be known.
  env_.set("HOME", "/home/tester");
  for (const auto& c : cases) {
    env_.set("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(config_path(), c.expected) << "XDG_CONFIG_HOME=" << c.xdg;
  }
}

TEST_F(ConfigFileTest, MissingFileGivesDefaultsAndWritesNothing) {
  auto loaded = AppConfig::load(file());
  ASSERT_TRUE(loaded) << loaded.error().chain();
  EXPECT_EQ(*loaded, app_config_default());
  // Not even the folder may appear: loading only reads.
  EXPECT_FALSE(fs::exists(file().parent_path()));
}

TEST_F(ConfigFileTest, PartialFilesFillAbsentKeysFromTheirSectionDefaults) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(AppConfig&)> expect;  // turns the defaults into the expected record
  } cases[] = {
      {"empty file", "", [](AppConfig&) {}},
      {"only playback volume", "[playback]\nvolume = 0.5\n",
       [](AppConfig& c) { c.playback.volume = 0.5F; }},
      {"slskd without data_dir", "[slskd]\nbin_path = \"/bin/slskd\"\n",
       [](AppConfig& c) { c.slskd.bin_path = "/bin/slskd"; }},
      {"organize without pattern", "[organize]\nauto_organize_downloads = true\n",
       [](AppConfig& c) { c.organize.auto_organize_downloads = true; }},
      {"three eq bands", "[playback]\neq_bands = [1, 2.5, -3]\n",
       [](AppConfig& c) {
         // A list in the file replaces the five default bands as a whole. Three values stay three
         // and are not padded to five.
         c.playback.eq_bands = {1.0F, 2.5F, -3.0F};
       }},
      {"empty eq list", "[playback]\neq_bands = []\n",
       [](AppConfig& c) { c.playback.eq_bands = {}; }},
      {"integers where floats are expected", "[playback]\nvolume = 1\nreplaygain_preamp_db = -4\n",
       [](AppConfig& c) { c.playback.replaygain_preamp_db = -4.0; }},
      {"empty username is present", "[soulseek]\nusername = \"\"\n",
       [](AppConfig& c) { c.soulseek.username = ""; }},
      {"external daemon with both keys", "[external_slskd]\nurl = \"http://h\"\napi_key = \"k\"\n",
       [](AppConfig& c) {
         c.external_slskd = ExternalSlskd{"http://h", "k"};
       }},
      {"unknown keys and tables are skipped",
       "theme = \"dark\"\n[window]\nw = 3\n[soulseek]\nupload_slots = 4\nextra = [1, \"x\"]\n"
       "[playback.nested]\nx = 1\n",
       [](AppConfig& c) { c.soulseek.upload_slots = 4; }},
      {"range limits", "[soulseek]\nupload_slots = 65535\ndownload_speed_limit_kbps = 4294967295\n",
       [](AppConfig& c) {
         // These are the largest values of the 16-bit and 32-bit fields; 4294967296, one more than
         // the second, is among the refused texts in the next test.
         c.soulseek.upload_slots = 65535;
         c.soulseek.download_speed_limit_kbps = 4294967295U;
       }},
      {"utf-8 byte order mark", "\xEF\xBB\xBF[organize]\npattern = \"%title%\"\n",
       [](AppConfig& c) { c.organize.pattern = "%title%"; }},
  };
  for (const auto& c : cases) {
    cv::test::write_file(file(), c.text);
    AppConfig expected = app_config_default();
    // Only the keys that should differ are edited. The case with volume = 1 changes just the
    // preamp, because 1 is already the default volume.
    c.expect(expected);
    auto loaded = AppConfig::load(file());
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().chain();
    EXPECT_EQ(*loaded, expected) << c.name;
  }
}

TEST_F(ConfigFileTest, BadContentFailsWithParsingConfigFile) {
  // Broken syntax, wrong types, half an external daemon, repeated keys or tables, and numbers out
  // of range. Conversion goes one way: an integer is accepted for a float, but 1.0 is refused for
  // upload_slots and 1 for a boolean. The bare 1979-05-27 is a TOML date, not a text.
  const char* cases[] = {
      "not = [toml",
      "= 3",
      "download_dir = 5",
      "music_folders = \"/one\"",
      "music_folders = [\"/a\", 5]",
      "slskd = 5",
      "[slskd]\nbin_path = true",
      "[external_slskd]\nurl = \"http://h\"",
      "[external_slskd]\napi_key = \"k\"",
      "[external_slskd]\nurl = 1\napi_key = \"k\"",
      "[playback]\nvolume = \"loud\"",
      "[playback]\ngapless = \"yes\"",
      "[playback]\ngapless = 1",
      "[playback]\neq_bands = [1.0, \"x\"]",
      "[playback]\nvolume = 1.0\nvolume = 0.5",
      "[playback]\n[playback]",
      "[soulseek]\nupload_slots = 70000",
      "[soulseek]\nupload_slots = -1",
      "[soulseek]\nupload_slots = 1.0",
      "[soulseek]\nupload_speed_limit_kbps = 4294967296",
      "[soulseek]\nusername = 5",
      "[soulseek]\nauto_join_rooms = [1]",
      "[lastfm]\nsession_key = 1979-05-27",
      "[organize]\npattern = []",
  };
  for (const char* text : cases) {
    cv::test::write_file(file(), text);
    auto loaded = AppConfig::load(file());
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error().outermost(), "parsing config file") << text;
    // One text is the outer "parsing config file"; a second must say what the reader objected to,
    // or the user could not find the mistake.
    EXPECT_GE(loaded.error().texts().size(), 2U) << "no reader message for: " << text;
  }
}

TEST_F(ConfigFileTest, UnreadableFileFailsWithReadingConfigFile) {
  fs::create_directories(file());  // a folder in the file's place
  auto loaded = AppConfig::load(file());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().outermost(), "reading config file: Is a directory");

  // Works because the folder is still empty; the name must be free before a file can be written
  // there.
  fs::remove(file());
  cv::test::write_file(file(), "[organize]\npattern = \"\xff\xfe\"\n");
  loaded = AppConfig::load(file());
  ASSERT_FALSE(loaded);
  // TOML has to be UTF-8, and these bytes are not. The failure counts as reading, not parsing, and
  // carries no system reason in its outer text.
  EXPECT_EQ(loaded.error().outermost(), "reading config file");
}

TEST_F(ConfigFileTest, SaveThenLoadGivesTheSameRecord) {
  const AppConfig original = populated();
  ASSERT_TRUE(original.save(file()));
  auto loaded = AppConfig::load(file());
  ASSERT_TRUE(loaded) << loaded.error().chain();
  EXPECT_EQ(*loaded, original);

  // Saving what was read changes nothing.
  ASSERT_TRUE(loaded->save(file()));
  // Compares bytes where the check above compares records, so a number that gained digits on the
  // second save would show up here.
  EXPECT_EQ(*serialize_config(original), cv::test::read_file(file()));
}

TEST_F(ConfigFileTest, WrittenLayoutIsFixed) {
  AppConfig c = app_config_default();
  c.music_folders = {"/music/a", "/music/b"};
  c.download_dir = "/dl";
  c.incomplete_dir = "/inc";
  c.slskd.data_dir = "/data/slskd";
  // Must be written as 0.8, the short form of the float; widened to a double first, it would show
  // digits such as 0.800000012.
  c.playback.volume = 0.8F;
  c.playback.replaygain_enabled = true;
  c.playback.replaygain_preamp_db = -3.5;
  c.playback.eq_bands = {0.0F, 1.5F, 0.0F, -2.0F, 0.0F};
  c.soulseek.username = "alice";
  // A list of one stays on its line, while the two music folders and five bands are written one
  // item per line with a trailing comma. An empty list is [].
  c.soulseek.share_folders = {"/music/a"};
  c.lastfm.session_key = "s";

  ASSERT_TRUE(c.save(file()));
  // The whole text is compared, so the order of keys and tables, the blank lines and the final
  // newline are all part of the format.
  EXPECT_EQ(cv::test::read_file(file()),
            R"(music_folders = [
    "/music/a",
    "/music/b",
]
download_dir = "/dl"
incomplete_dir = "/inc"

[slskd]
data_dir = "/data/slskd"

[playback]
volume = 0.8
gapless = true
replaygain_enabled = true
replaygain_preamp_db = -3.5
eq_bands = [
    0.0,
    1.5,
    0.0,
    -2.0,
    0.0,
]

[soulseek]
username = "alice"
share_folders = ["/music/a"]
upload_slots = 1
download_slots = 2
upload_speed_limit_kbps = 1000
download_speed_limit_kbps = 1000
auto_join_rooms = []
sharing_paused = false
keep_chat_history = true

[lastfm]
session_key = "s"

[organize]
pattern = "%albumartist%/%album%/%track% - %title%"
auto_organize_downloads = false
)");
}

TEST_F(ConfigFileTest, TextsAndFloatsAreWrittenAsTomlValues) {
  struct Case {
    // The control character case is split into pieces because a C++ hex escape takes in all hex
    // digits that follow: "\x01d" would be the single character 0x1D.
    std::string pattern;
    const char* line;
  } texts[] = {
      {"plain", "pattern = \"plain\""},
      {"q\"b\\s", "pattern = \"q\\\"b\\\\s\""},
      {"t\tn\nr\rb\bf\f", "pattern = \"t\\tn\\nr\\rb\\bf\\f\""},
      {"c\x01"
       "d\x7f"
       "e",
       "pattern = \"c\\u0001d\\u007Fe\""},
      {"é ♪", "pattern = \"é ♪\""},
  };
  for (const auto& c : texts) {
    AppConfig config = app_config_default();
    config.organize.pattern = c.pattern;
    auto text = serialize_config(config);
    ASSERT_TRUE(text);
    // The newlines on both sides make this match a complete line, not the start of a longer one.
    EXPECT_NE(text->find(std::string("\n") + c.line + "\n"), std::string::npos) << *text;
  }

  struct FloatCase {
    // A whole number keeps its ".0", so 12.0 is still a float to any TOML reader. Infinity has its
    // own TOML word, inf.
    double preamp;
    const char* line;
  } floats[] = {
      {12.0, "replaygain_preamp_db = 12.0"},
      {-0.25, "replaygain_preamp_db = -0.25"},
      {1e20, "replaygain_preamp_db = 1e+20"},
      {std::numeric_limits<double>::infinity(), "replaygain_preamp_db = inf"},
  };
  for (const auto& c : floats) {
    AppConfig config = app_config_default();
    config.playback.replaygain_preamp_db = c.preamp;
    auto text = serialize_config(config);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(std::string("\n") + c.line + "\n"), std::string::npos) << *text;
    auto back = parse_config_text(*text);
    ASSERT_TRUE(back) << back.error().chain();
    EXPECT_EQ(back->playback.replaygain_preamp_db, c.preamp);
  }
}

TEST_F(ConfigFileTest, AbsentOptionalValuesAreLeftOut) {
  // TOML has no null, so leaving the key out is the only way to say "not set"; an empty text would
  // load as a value that is present.
  auto text = serialize_config(app_config_default());
  ASSERT_TRUE(text);
  for (const char* key : {"bin_path", "external_slskd", "username", "password", "api_key",
                          "api_secret", "session_key"}) {
    EXPECT_EQ(text->find(key), std::string::npos) << key;
  }
}

TEST_F(ConfigFileTest, SavedFileIsPrivateAndReplacedWhole) {
  cv::test::write_file(file(), "theme = \"dark\"\n");
  ::chmod(file().c_str(), 0644);

  AppConfig c = app_config_default();
  ASSERT_TRUE(c.save(file()));

  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits. The file can hold passwords and
  // keys, so the earlier 0644 must not carry over to the new one.
  EXPECT_EQ(st.st_mode & 07777, 0600U);
  // Unknown keys are not kept.
  EXPECT_EQ(cv::test::read_file(file()).find("theme"), std::string::npos);
  // No temporary file is left beside it.
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(file().parent_path())) entries.push_back(e.path());
  EXPECT_EQ(entries, std::vector<fs::path>{file()});
}

TEST_F(ConfigFileTest, LeftoversOfAnInterruptedSaveAreRemoved) {
  ASSERT_TRUE(app_config_default().save(file()));
  const fs::path folder = file().parent_path();
  // What a save that died before its rename leaves, and names that only look alike.
  const std::vector<std::string> leftovers = {".config.toml.tmp-a1B2c3", ".config.toml.tmp-XXXXXX"};
  // A leftover is a dot, the file's name, ".tmp-" and exactly six characters. These miss by one
  // trait each: five characters, seven, no leading dot, another file's name, or no likeness at
  // all.
  const std::vector<std::string> kept = {".config.toml.tmp-short", ".config.toml.tmp-1234567",
                                         "config.toml.tmp-abcdef", ".other.toml.tmp-abcdef",
                                         "notes.txt"};
  for (const auto& name : leftovers) cv::test::write_file(folder / name, "half");
  for (const auto& name : kept) cv::test::write_file(folder / name, "keep");
  // "folder" has six letters, so the name fits the pattern, and only being a directory spares it.
  fs::create_directories(folder / ".config.toml.tmp-folder");

  remove_interrupted_saves(file());
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(folder / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::is_directory(folder / ".config.toml.tmp-folder"));
  EXPECT_TRUE(AppConfig::load(file()));

  // Through a link, the temporary files lie beside the linked file.
  const fs::path real = dir_.path() / "dotfiles" / "corvane.toml";
  cv::test::write_file(real, "");
  // The name is built from the linked file's name, corvane.toml, and not from config.toml, the
  // name of the link.
  cv::test::write_file(real.parent_path() / ".corvane.toml.tmp-q9W8e7", "half");
  fs::remove(file());
  fs::create_symlink(real, file());
  remove_interrupted_saves(file());
  EXPECT_FALSE(fs::exists(real.parent_path() / ".corvane.toml.tmp-q9W8e7"));
  EXPECT_TRUE(fs::exists(real));
  // No folder at all is no failure.
  remove_interrupted_saves(dir_.path() / "nowhere" / "config.toml");
}

TEST_F(ConfigFileTest, SaveThroughASymbolicLinkUpdatesTheLinkedFile) {
  const fs::path real = dir_.path() / "dotfiles" / "corvane.toml";
  cv::test::write_file(real, "");
  fs::create_directories(file().parent_path());
  fs::create_symlink(real, file());

  AppConfig c = app_config_default();
  c.organize.pattern = "%title%";
  ASSERT_TRUE(c.save(file()));
  // A rename straight onto the link would put a regular file in its place, so the link has to be
  // followed before the new file is moved in.
  EXPECT_TRUE(fs::is_symlink(file()));
  // Reads the target directly, which shows that the new text went there.
  auto loaded = AppConfig::load(real);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->organize.pattern, "%title%");
}

TEST_F(ConfigFileTest, SaveFailuresNameTheirStepAndLeaveTheFileAlone) {
  // The folder cannot be created: a file stands where it should be.
  const fs::path blocked = dir_.path() / "blocked";
  // A regular file cannot hold subfolders, so creating blocked/Corvane fails with "Not a
  // directory" before any config text is written.
  cv::test::write_file(blocked, "x");
  auto saved = app_config_default().save(blocked / "Corvane" / "config.toml");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().outermost(),
            "creating " + (blocked / "Corvane").string() + ": Not a directory");

  // A path that is not UTF-8 cannot be written; the old file stays as it was.
  cv::test::write_file(file(), "old = 1\n");
  AppConfig bad = app_config_default();
  // The byte 0xFF occurs in no UTF-8 text, though a Linux path may contain it.
  bad.music_folders = {fs::path("/music/\xff")};
  saved = bad.save(file());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().chain(), "serializing config: path contains invalid UTF-8 characters");
  // Serializing comes before the file is opened for replacement, so a record that cannot be
  // written costs nothing on disk.
  EXPECT_EQ(cv::test::read_file(file()), "old = 1\n");

  // The file's place is taken by a folder.
  fs::remove(file());
  // The inner folder makes the obstacle non-empty, and its survival below shows that a failed save
  // clears nothing out of its way.
  fs::create_directories(file() / "inner");
  saved = app_config_default().save(file());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().outermost(), "writing config file: Is a directory");
  EXPECT_TRUE(fs::is_directory(file() / "inner"));
}

}  // namespace
}  // namespace cv::core::config
