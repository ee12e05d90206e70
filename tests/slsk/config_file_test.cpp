#include "cv/slsk/sidecar/config_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <string>

#include "support/temp_dir.hpp"

namespace cv::slsk {
namespace {

SlskdConfigFile typical_record() {
  SlskdConfigFile c;
  c.web.port = 50311;
  c.web.ip_address = "127.0.0.1";
  c.web.url_base = "/";
  c.web.authentication.username = "corvane";
  c.web.authentication.password = "3f9c0a7d5e2b4c18a6f0d9e7b1c2a345";
  c.web.authentication.api_keys["corvane"] = {
      .key = "8d2fa1c94b7e6d0352a9c8e1f4b7d6a0c3e2f1b9a8d7c6e5f4a3b2c1d0e9f8a7",
      .role = "ReadWrite",
      .cidr = "0.0.0.0/0,::/0"};
  c.soulseek = {.username = "kat_in_the_hat",
                .password = "hunter2",
                .listen_ip_address = "127.0.0.1",
                .listen_port = 50312,
                .description = "Corvane"};
  c.directories = {.downloads = "/home/kat/Music/Soulseek",
                   .incomplete = "/home/kat/Music/Soulseek/.incomplete"};
  c.shares.directories = {"/home/kat/Music", "/home/kat/Music/Live Sets",
                          "/mnt/archive/Vinyl Rips"};
  c.transfers = {.upload = {.slots = 2, .speed_limit = 250},
                 .download = {.slots = 4, .speed_limit = 1200}};
  return c;
}

constexpr std::string_view kTypicalYaml = R"(web:
  port: 50311
  ip_address: 127.0.0.1
  url_base: /
  https:
    disabled: true
  authentication:
    username: corvane
    password: 3f9c0a7d5e2b4c18a6f0d9e7b1c2a345
    api_keys:
      corvane:
        key: 8d2fa1c94b7e6d0352a9c8e1f4b7d6a0c3e2f1b9a8d7c6e5f4a3b2c1d0e9f8a7
        role: ReadWrite
        cidr: 0.0.0.0/0,::/0
soulseek:
  username: kat_in_the_hat
  password: hunter2
  listen_ip_address: 127.0.0.1
  listen_port: 50312
  description: Corvane
directories:
  downloads: /home/kat/Music/Soulseek
  incomplete: /home/kat/Music/Soulseek/.incomplete
shares:
  directories:
  - /home/kat/Music
  - /home/kat/Music/Live Sets
  - /mnt/archive/Vinyl Rips
transfers:
  upload:
    slots: 2
    speed_limit: 250
  download:
    slots: 4
    speed_limit: 1200
)";

// The record as an independent YAML reader sees the text.
SlskdConfigFile read_back(const std::string& text) {
  const YAML::Node doc = YAML::Load(text);
  SlskdConfigFile c;
  const auto web = doc["web"];
  c.web.port = web["port"].as<std::uint16_t>();
  c.web.ip_address = web["ip_address"].as<std::string>();
  c.web.url_base = web["url_base"].as<std::string>();
  c.web.https_disabled = web["https"]["disabled"].as<bool>();
  const auto auth = web["authentication"];
  c.web.authentication.username = auth["username"].as<std::string>();
  c.web.authentication.password = auth["password"].as<std::string>();
  for (const auto& entry : auth["api_keys"]) {
    c.web.authentication.api_keys[entry.first.as<std::string>()] = {
        .key = entry.second["key"].as<std::string>(),
        .role = entry.second["role"].as<std::string>(),
        .cidr = entry.second["cidr"].as<std::string>()};
  }
  const auto slsk = doc["soulseek"];
  c.soulseek = {.username = slsk["username"].as<std::string>(),
                .password = slsk["password"].as<std::string>(),
                .listen_ip_address = slsk["listen_ip_address"].as<std::string>(),
                .listen_port = slsk["listen_port"].as<std::uint16_t>(),
                .description = slsk["description"].as<std::string>()};
  c.directories = {.downloads = doc["directories"]["downloads"].as<std::string>(),
                   .incomplete = doc["directories"]["incomplete"].as<std::string>()};
  c.shares.directories = doc["shares"]["directories"].as<std::vector<std::string>>();
  const auto limits = [](const YAML::Node& n) {
    return SlskdTransferLimits{.slots = n["slots"].as<std::uint16_t>(),
                               .speed_limit = n["speed_limit"].as<std::uint32_t>()};
  };
  c.transfers = {.upload = limits(doc["transfers"]["upload"]),
                 .download = limits(doc["transfers"]["download"])};
  return c;
}

TEST(SlskdConfigFile, TypicalRecordIsWrittenExactlyAndReadsBack) {
  const auto record = typical_record();
  const auto text = slskd_config_to_yaml(record);
  ASSERT_TRUE(text) << text.error().chain();
  EXPECT_EQ(*text, kTypicalYaml);
  EXPECT_EQ(read_back(*text), record);

  auto unshared = record;
  unshared.shares.directories.clear();
  const auto empty = slskd_config_to_yaml(unshared);
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->find("\nshares:\n  directories: []\ntransfers:\n"), std::string::npos);
  EXPECT_EQ(read_back(*empty), unshared);

  auto https = record;
  https.web.https_disabled = false;
  EXPECT_EQ(read_back(*slskd_config_to_yaml(https)), https);
}

TEST(SlskdConfigFile, HostileTextsAreQuotedAndReadBackUnchanged) {
  struct Case {
    std::string text;
    std::string scalar;  // as written on a line indented by 2
  };
  const Case cases[] = {
      // Would read as null, a boolean or a number.
      {"12345678", "'12345678'"},
      {"true", "'true'"},
      {"False", "'False'"},
      {"NULL", "'NULL'"},
      {"~", "'~'"},
      {"", "''"},
      {"yes", "'yes'"},
      {"0123", "'0123'"},
      {"-42", "'-42'"},
      {"0x1F", "'0x1F'"},
      {"1e5", "'1e5'"},
      {".inf", "'.inf'"},
      {"1:30", "'1:30'"},
      {"2024-01-05", "'2024-01-05'"},
      // A plain scalar cannot hold them.
      {": x", "': x'"},
      {"*x", "'*x'"},
      {"a #b", "'a #b'"},
      {"a: b", "'a: b'"},
      {"ends:", "'ends:'"},
      {"- x", "'- x'"},
      {" padded ", "' padded '"},
      {"[x]", "'[x]'"},
      {"\"x\"", "'\"x\"'"},
      {"'quoted'", "'''quoted'''"},
      // Plain is fine.
      {"it's", "it's"},
      {"hunter 2#x", "hunter 2#x"},
      {"127.0.0.1", "127.0.0.1"},
      {"/home/jörg/Musik/Ætt", "/home/jörg/Musik/Ætt"},
      // Only escapes can hold them.
      {"bell\x07", "\"bell\\x07\""},
      {"cr\rlf", "\"cr\\rlf\""},
      {"tab\there\nx", "\"tab\\there\\nx\""},
      // Line breaks.
      {"line one\nline two", "|-\n    line one\n    line two"},
      {"ends\n\n", "|+\n    ends\n"},
      {"  indented\nnext", "|2-\n      indented\n    next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(yaml_text_scalar(c.text, 2), c.scalar);

    // At every depth and place a text can stand: mapping values, a mapping key, list items.
    auto record = typical_record();
    record.soulseek.username = c.text;
    record.web.authentication.password = c.text;
    record.web.authentication.api_keys[c.text] = {.key = c.text, .role = "ReadWrite", .cidr = "x"};
    record.shares.directories = {c.text, "/after"};
    record.directories.downloads = c.text;
    const auto text = slskd_config_to_yaml(record);
    ASSERT_TRUE(text) << text.error().chain();
    EXPECT_EQ(read_back(*text), record) << *text;
  }
}

TEST(SlskdConfigFile, LimitsAreWrittenWithinTheDaemonsRange) {
  struct Case {
    std::uint16_t slots;
    std::uint32_t speed_limit;
    std::uint64_t written_slots;
    std::uint64_t written_speed_limit;
  };
  const Case cases[] = {
      {0, 0, 1, 1},
      {1, 1, 1, 1},
      {65535, 2147483647, 65535, 2147483647},
      {3, 2147483648u, 3, 2147483647},
      {3, 4294967295u, 3, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed_limit);
    auto record = typical_record();
    record.transfers.upload = {.slots = c.slots, .speed_limit = c.speed_limit};
    record.transfers.download = record.transfers.upload;
    const auto text = slskd_config_to_yaml(record);
    ASSERT_TRUE(text) << text.error().chain();
    const YAML::Node doc = YAML::Load(*text);
    for (const char* side : {"upload", "download"}) {
      EXPECT_EQ(doc["transfers"][side]["slots"].as<std::uint64_t>(), c.written_slots) << side;
      EXPECT_EQ(doc["transfers"][side]["speed_limit"].as<std::uint64_t>(), c.written_speed_limit)
          << side;
    }
  }
}

TEST(SlskdConfigFile, SharesWithTheSameNameAreAliased) {
  struct Case {
    std::vector<std::string> folders;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {{"/home/kat/Music", "/home/kat/Music/Live Sets"},
       {"/home/kat/Music", "/home/kat/Music/Live Sets"}},
      // Letter case does not tell names apart, trailing "/" are no part of them.
      {{"/a/Music", "/b/music", "/c/MUSIC/"},
       {"/a/Music", "[music-2]/b/music", "[MUSIC-3]/c/MUSIC/"}},
      {{"/a/Ætt", "/b/ætt"}, {"/a/Ætt", "[ætt-2]/b/ætt"}},
      {{"/music/", "/other/music", "/m", "/m"},
       {"/music/", "[music-2]/other/music", "/m", "[m-2]/m"}},
      // An alias takes no name of a later folder.
      {{"/a/live", "/b/live", "/c/live-2"}, {"/a/live", "[live-3]/b/live", "/c/live-2"}},
      // A folder without a last component has no name of its own.
      {{"/", "/srv/root", "//"}, {"[root-2]/", "/srv/root", "[root-3]//"}},
      {{"/a/[live]", "/b/[live]"}, {"/a/[live]", "[_live_-2]/b/[live]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folders.front());
    EXPECT_EQ(share_entries(c.folders), c.entries);

    auto record = typical_record();
    record.shares.directories = c.folders;
    const auto text = slskd_config_to_yaml(record);
    ASSERT_TRUE(text) << text.error().chain();
    EXPECT_EQ(YAML::Load(*text)["shares"]["directories"].as<std::vector<std::string>>(), c.entries);
  }
}

TEST(SlskdConfigFile, LineScanFindsBothPorts) {
  EXPECT_EQ(yaml_line_value(kTypicalYaml, "port"), "50311");
  EXPECT_EQ(yaml_line_value(kTypicalYaml, "listen_port"), "50312");
  EXPECT_EQ(yaml_line_value(kTypicalYaml, "no_such_key"), std::nullopt);
  EXPECT_EQ(yaml_line_value("a: 1\n  b:  \"x\" \n", "b"), "x");
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(SlskdConfigFile, WriteReplacesAnOlderFileAndLeavesItOwnerOnly) {
  cv::test::TempDir dir;
  const auto path = dir / "slskd.yml";
  cv::test::write_file(path, "web:\n  port: 1\n  old: stuff that is longer than nothing\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

  ASSERT_TRUE(write_slskd_config(dir.path(), typical_record()));
  EXPECT_EQ(cv::test::read_file(path), kTypicalYaml);
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(SlskdConfigFile, FailedWritesNameTheFile) {
  cv::test::TempDir dir;
  const auto missing = dir / "missing";
  const auto status = write_slskd_config(missing, typical_record());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().outermost(),
            "write " + (missing / "slskd.yml").string() + ": No such file or directory");
  EXPECT_GE(status.error().texts().size(), 2u);  // the system's error below it

  // A text that is not UTF-8 fails the conversion, and nothing is written.
  auto record = typical_record();
  record.soulseek.password = "bad\xff";
  const auto refused = write_slskd_config(dir.path(), record);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(), "serialize slskd config to YAML");
  EXPECT_FALSE(std::filesystem::exists(dir / "slskd.yml"));
}

}  // namespace
}  // namespace cv::slsk
