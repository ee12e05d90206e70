/*
 * Checks how an SlskdConfigFile record becomes the YAML text the slskd daemon starts from, and
 * what a change of that record means while the daemon runs. typical_record and kTypicalYaml
 * describe the same settings and must be changed together. Most tests alter the typical record,
 * convert it with slskd_config_to_yaml and parse the text again, either through read_back into a
 * full record or by looking up single keys. The others call the helpers for scalars, share names
 * and refusals directly, or write the file into a temporary directory to check its mode and
 * errors.
 */
#include "cv/slsk/sidecar/config_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <string>

#include "sidecar/yaml_scalar.hpp"
#include "support/temp_dir.hpp"
#include "support/yaml_lines.hpp"

namespace cv::slsk {
namespace {

// The https switch and the retention times are left at the struct's defaults. The expected text
// spells them out, so changing a default breaks the exact comparison.
SlskdConfigFile typical_record() {
  SlskdConfigFile c;
  c.web.port = 50311;
  c.web.ip_address = "127.0.0.1";
  c.web.url_base = "/";
  c.web.authentication.username = "corvane";
  c.web.authentication.password = "3f30ecae144e7713c6fdf050c508aeb3";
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
  // The last parts of these folders differ, so they are written without an alias. With two alike,
  // the text would hold a prefixed entry and read_back would no longer equal the record.
  c.shares.directories = {"/home/kat/Music", "/home/kat/Music/Live Sets",
                          "/mnt/archive/Vinyl Rips"};
  c.transfers = {.upload = {.slots = 2, .speed_limit = 250},
                 .download = {.slots = 4, .speed_limit = 1200}};
  return c;
}

// Compared byte for byte, so key order, indentation and the list items level with their key all
// count. The text starts right after the opening parenthesis because a line break there would
// become part of it.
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
retention:
  transfers:
    upload:
      succeeded: 1440
      errored: 1440
      cancelled: 60
      failed: 1440
)";

// The record as an independent YAML reader sees the text.
SlskdConfigFile read_back(const std::string& text) {
  // The nodes are const, so looking up a key does not add it. A key that is absent or does not
  // convert makes as<T>() throw, which fails the test instead of leaving a default in the record.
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
  // Entries are taken as written, alias prefix included. That is why the alias test compares the
  // list itself and not whole records.
  c.shares.directories = doc["shares"]["directories"].as<std::vector<std::string>>();
  // Gives the written limits, which can differ from the record's: a 0 in the record is written as
  // 1 and would not compare equal after reading back.
  const auto limits = [](const YAML::Node& n) {
    return SlskdTransferLimits{.slots = n["slots"].as<std::uint16_t>(),
                               .speed_limit = n["speed_limit"].as<std::uint32_t>()};
  };
  c.transfers = {.upload = limits(doc["transfers"]["upload"]),
                 .download = limits(doc["transfers"]["download"])};
  const auto kept = doc["retention"]["transfers"]["upload"];
  c.retention.upload = {.succeeded = kept["succeeded"].as<std::uint32_t>(),
                        .errored = kept["errored"].as<std::uint32_t>(),
                        .cancelled = kept["cancelled"].as<std::uint32_t>(),
                        .failed = kept["failed"].as<std::uint32_t>()};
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
  // An empty list has to be written as []. The key alone would read as null, not as a list without
  // entries. The leading line break in the search pins "shares:" to the start of a line.
  EXPECT_NE(empty->find("\nshares:\n  directories: []\ntransfers:\n"), std::string::npos);
  EXPECT_EQ(read_back(*empty), unshared);

  auto https = record;
  https.web.https_disabled = false;
  EXPECT_EQ(read_back(*slskd_config_to_yaml(https)), https);
}

TEST(SlskdConfigFile, HostileTextsAreQuotedAndReadBackUnchanged) {
  // The scalar column is for a key indented by 2, so the lines of a block stand at 4. After the
  // bar, "-" drops the final line break and "+" keeps those at the end. The digit in "|2-" states
  // the indentation, since the first line begins with spaces of its own that a reader would
  // otherwise count as part of it.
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
    // The second argument is the indentation of the line the scalar stands on, which matters only
    // for the block forms.
    EXPECT_EQ(yaml_text_scalar(c.text, 2), c.scalar);

    // At every depth and place a text can stand: mapping values, a mapping key, list items.
    auto record = typical_record();
    record.soulseek.username = c.text;
    record.web.authentication.password = c.text;
    // Added beside the typical key, so the map has two entries. As a mapping key, a text with line
    // breaks cannot simply be a block scalar in front of a colon, so this place tests more than
    // the values do.
    record.web.authentication.api_keys[c.text] = {.key = c.text, .role = "ReadWrite", .cidr = "x"};
    // The second item shows that the text ends where it should: a scalar running on too far would
    // swallow "/after" or break the list.
    record.shares.directories = {c.text, "/after"};
    record.directories.downloads = c.text;
    const auto text = slskd_config_to_yaml(record);
    ASSERT_TRUE(text) << text.error().chain();
    EXPECT_EQ(read_back(*text), record) << *text;
  }
}

TEST(SlskdConfigFile, LimitsAreWrittenWithinTheDaemonsRange) {
  // Slots and speed are both raised to at least 1, and speed is capped at 2147483647, the largest
  // signed 32-bit number: 2147483648 is written as 2147483647. The largest 16-bit slot count
  // passes unchanged. The written columns are 64 bits wide so that a value over the cap would show
  // up as a wrong number and not as a failed conversion.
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
    // Both directions get the same limits, so one pair of expected values covers them.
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
  // An entry is the bare folder or "[alias]folder". The first folder of a name stays bare and
  // later ones are numbered from 2. Names of all folders count as taken beforehand: for /a/live,
  // /b/live and /c/live-2 the second becomes live-3, because live-2 belongs to the third. Brackets
  // inside a name turn into underscores, as they would end the alias early.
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
      // One folder is written once, at its first place: under two aliases the daemon would
      // not start.
      {{"/music/", "/other/music", "/m", "/m"}, {"/music/", "[music-2]/other/music", "/m"}},
      {{"/x/Music", "/y/Music", "/x/Music/", "/x//Music", "/x/./Music/"},
       {"/x/Music", "[Music-2]/y/Music"}},
      // An alias takes no name of a later folder.
      {{"/a/live", "/b/live", "/c/live-2"}, {"/a/live", "[live-3]/b/live", "/c/live-2"}},
      // A folder without a last component has no name of its own.
      {{"/", "/srv/root", "//"}, {"[root-2]/", "/srv/root"}},
      {{"/a/[live]", "/b/[live]"}, {"/a/[live]", "[_live_-2]/b/[live]"}},
      // The daemon's name is the text after the last "/" or "\".
      {{"/a/x\\Music", "/b/Music"}, {"/a/x\\Music", "[Music-2]/b/Music"}},
      {{"/a/Music\\", "/b/music"}, {"/a/Music\\", "[music-2]/b/music"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folders.front());
    // Repeats are found by the folder meant and not by its spelling: "/x/Music/", "/x//Music" and
    // "/x/./Music/" all fall together with "/x/Music", and the first spelling is kept. They use up
    // no number, so "/y/Music" gets 2.
    EXPECT_EQ(share_entries(c.folders), c.entries);

    auto record = typical_record();
    record.shares.directories = c.folders;
    const auto text = slskd_config_to_yaml(record);
    ASSERT_TRUE(text) << text.error().chain();
    // The same list must survive the trip through YAML. An entry starting with "[" would be read
    // as a list if it were written plain.
    EXPECT_EQ(YAML::Load(*text)["shares"]["directories"].as<std::vector<std::string>>(), c.entries);
  }
}

// The running daemon takes a rewritten file: what it reads only at its start needs a restart.
TEST(SlskdConfigFile, ChangesAreToldByWhatTheRunningDaemonDoesWithThem) {
  // A bare {true} sets only the member any: the file differs, but nothing further is reported. The
  // edits are lambdas without captures, so they convert to plain function pointers.
  struct Case {
    const char* label;
    void (*edit)(SlskdConfigFile&);
    SlskdConfigChange change;
  };
  const Case cases[] = {
      {"nothing", [](SlskdConfigFile&) {}, {}},
      {"speed limit", [](SlskdConfigFile& c) { c.transfers.upload.speed_limit = 99; }, {true}},
      {"speed limit 0 written as 1",
       [](SlskdConfigFile& c) { c.transfers.download.speed_limit = 1; },
       {}},
      {"description", [](SlskdConfigFile& c) { c.soulseek.description = "x"; }, {true}},
      {"password",
       [](SlskdConfigFile& c) { c.soulseek.password = "other"; },
       {.any = true, .login = true}},
      {"user name",
       [](SlskdConfigFile& c) { c.soulseek.username = "other"; },
       {.any = true, .login = true}},
      {"shares",
       [](SlskdConfigFile& c) { c.shares.directories.pop_back(); },
       {.any = true, .shares = true}},
      {"the same shares written alike",
       [](SlskdConfigFile& c) { c.shares.directories.push_back("/home/kat/Music/"); },
       {}},
      {"fewer upload slots", [](SlskdConfigFile& c) { c.transfers.upload.slots = 1; }, {true}},
      {"upload slots back up to the start",
       [](SlskdConfigFile& c) { c.transfers.upload.slots = 4; },
       {true}},
      {"more upload slots than at the start",
       [](SlskdConfigFile& c) { c.transfers.upload.slots = 5; },
       {.any = true, .needs_restart = true}},
      {"download slots",
       [](SlskdConfigFile& c) { c.transfers.download.slots = 2; },
       {.any = true, .needs_restart = true}},
      {"slots 0 written as 1", [](SlskdConfigFile& c) { c.transfers.download.slots = 0; }, {}},
      {"upload retention", [](SlskdConfigFile& c) { c.retention.upload.failed = 10; }, {true}},
      {"retention under 5 written as 5",
       [](SlskdConfigFile& c) { c.retention.upload.cancelled = 4; },
       {}},
      {"download folder",
       [](SlskdConfigFile& c) { c.directories.downloads = "/elsewhere"; },
       {.any = true, .directories = true}},
      {"incomplete folder",
       [](SlskdConfigFile& c) { c.directories.incomplete = "/elsewhere"; },
       {.any = true, .directories = true}},
      {"web port",
       [](SlskdConfigFile& c) { c.web.port = 1; },
       {.any = true, .needs_restart = true}},
  };
  // Started with 4 upload slots, lowered to 2 since.
  auto running = typical_record();
  // The rows "written as 1" depend on these values. A running speed limit of 0 is written as 1, so
  // changing it to 1 is no change, and neither is lowering the single slot to 0. Records are
  // compared by what would be written, not by their raw numbers.
  running.transfers.download = {.slots = 1, .speed_limit = 0};
  // Retention has a lower bound of 5, so going from 5 to 4 gives the same text and counts as no
  // change.
  running.retention.upload.cancelled = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto next = running;
    c.edit(next);
    // The last argument is the number of upload slots the daemon started with. The running record
    // has 2: going to 1 or back up to 4 works without a restart, while 5 exceeds the start and
    // needs one. Download slots have no such leeway, and going from 1 to 2 already asks for a
    // restart.
    const auto change = slskd_config_change(running, next, 4);
    EXPECT_EQ(change.any, c.change.any);
    EXPECT_EQ(change.needs_restart, c.change.needs_restart);
    EXPECT_EQ(change.shares, c.change.shares);
    EXPECT_EQ(change.login, c.change.login);
    EXPECT_EQ(change.directories, c.change.directories);
    // Ties the flag to the text: it must be set exactly when the two records give different files.
    // A new field that is written but left out of the comparison would show here once a row edits
    // it.
    EXPECT_EQ(change.any, *slskd_config_to_yaml(running) != *slskd_config_to_yaml(next));
  }
}

// The daemon refuses a share whose path holds a part of dots only, and does not start.
TEST(SlskdConfigFile, SharesWithAPartOfDotsOnlyAreRefused) {
  // Both "/" and "\" separate parts, so "/x/y\..\z" counts as holding "..". Any number of dots is
  // refused, three as well as one or two.
  for (const char* folder : {"/music/..", "/a/./b", "/x/.../y", "/x/y\\..\\z", "."}) {
    const auto refusal = share_folder_refusal(folder);
    ASSERT_TRUE(refusal) << folder;
    EXPECT_TRUE(refusal->starts_with(
        "slskd refuses to share a folder whose path holds a part made only of dots"))
        << *refusal;
    // The message ends with the folder as given, so whoever reads it can tell which of several
    // shares is meant.
    EXPECT_TRUE(refusal->ends_with(folder)) << *refusal;
  }
  // Dots are fine next to other characters. The empty parts in "/x//y/" must not count as made
  // only of dots, although they hold no other character either.
  for (const char* folder : {"/music", "/a/.hidden/b", "/x/..y/", "/x/y.../z", "/x//y/"})
    EXPECT_EQ(share_folder_refusal(folder), std::nullopt) << folder;
}

TEST(SlskdConfigFile, TheDaemonsNullWordsReadAsUnsetInAnyCase) {
  // The whole text has to match, in any letter case: "nUlL" does, while "nulls", " null" and the
  // word with quotes around it do not.
  for (const char* word : {"", "~", "null", "NULL", "Null", "nUlL"}) {
    EXPECT_TRUE(slskd_reads_as_unset(word)) << word;
    // Quoting them in the file does not help: the daemon still reads them as unset.
    auto record = typical_record();
    // The writer does not refuse such a word, and a YAML reader gets it back as text. A successful
    // conversion therefore says nothing about whether the daemon will see a password.
    record.soulseek.password = word;
    EXPECT_EQ(YAML::Load(*slskd_config_to_yaml(record))["soulseek"]["password"].as<std::string>(),
              word);
  }
  for (const char* text : {"nul", "nulls", " null", "~~", "none", "'null'"})
    EXPECT_FALSE(slskd_reads_as_unset(text)) << text;
}

TEST(SlskdConfigFile, LineScanFindsBothPorts) {
  // The key has to match as a whole: a search for "port" that accepted a mere ending could also
  // take the listen_port line. The scan drops indentation, blanks around the value and its quotes,
  // as the last check shows.
  EXPECT_EQ(cv::test::yaml_line_value(kTypicalYaml, "port"), "50311");
  EXPECT_EQ(cv::test::yaml_line_value(kTypicalYaml, "listen_port"), "50312");
  EXPECT_EQ(cv::test::yaml_line_value(kTypicalYaml, "no_such_key"), std::nullopt);
  EXPECT_EQ(cv::test::yaml_line_value("a: 1\n  b:  \"x\" \n", "b"), "x");
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. After a failed
// stat the zeroed struct gives mode 0, which also fails the caller's comparison. The mask drops
// the file type bits and keeps the permissions with the special bits.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(SlskdConfigFile, WriteReplacesAnOlderFileAndLeavesItOwnerOnly) {
  cv::test::TempDir dir;
  const auto path = dir / "slskd.yml";
  cv::test::write_file(path, "web:\n  port: 1\n  old: stuff that is longer than nothing\n");
  // Starts from a file others may read. Opening an existing file for writing keeps its mode, so
  // 0600 at the end cannot come from a creation mode alone.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

  ASSERT_TRUE(write_slskd_config(dir.path(), typical_record()));
  // The comparison of the whole content also shows that nothing of the old text is left behind the
  // new one.
  EXPECT_EQ(cv::test::read_file(path), kTypicalYaml);
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(SlskdConfigFile, FailedWritesNameTheFile) {
  cv::test::TempDir dir;
  const auto missing = dir / "missing";
  // The directory is expected to exist: it is not created on the way, and the write fails with the
  // system's error.
  const auto status = write_slskd_config(missing, typical_record());
  ASSERT_FALSE(status);
  // The outermost text names the full path and the reason together, so it is of use even where
  // only that one text is shown.
  EXPECT_EQ(status.error().outermost(),
            "write " + (missing / "slskd.yml").string() + ": No such file or directory");
  EXPECT_GE(status.error().texts().size(), 2u);  // the system's error below it

  // A text that is not UTF-8 fails the conversion, and nothing is written.
  auto record = typical_record();
  // The byte 0xff cannot occur in UTF-8 at all, so no form of quoting could carry this text in the
  // file.
  record.soulseek.password = "bad\xff";
  const auto refused = write_slskd_config(dir.path(), record);
  ASSERT_FALSE(refused);
  // Here the message names the conversion and not the file, which tells a bad record apart from a
  // failure on disk.
  EXPECT_EQ(refused.error().outermost(), "serialize slskd config to YAML");
  EXPECT_FALSE(std::filesystem::exists(dir / "slskd.yml"));
}

}  // namespace
}  // namespace cv::slsk
