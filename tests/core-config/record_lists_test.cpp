// The record lists are what the native side sends, and what the application names its
// events; the page's types are made from the same lists (record_types_current checks the
// committed file).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cv/core/config/app_config.hpp"
#include "cv/core/db/soulseek.hpp"
#include "wire/config_json.hpp"
#include "wire/page_events.hpp"
#include "wire/page_records.hpp"
#include "wire/soulseek_json.hpp"

namespace cv::core::config {
namespace {

using Json = nlohmann::ordered_json;

struct ListedKey {
  std::string key;
  bool secret = false;
  bool operator==(const ListedKey&) const = default;
};

// The field lists expand this once for each field. Only the key and the secrecy are used; the
// secrecy word is pasted onto CV_CONFIG_IS_SECRET_, so each word used in a list needs a definition
// with that prefix.
#define CV_LISTED_KEY(member, type, key, init, secrecy) {key, CV_CONFIG_IS_SECRET_##secrecy},
// Every table's keys by the table's key ("" for the top level), in the lists' order.
const std::map<std::string, std::vector<ListedKey>>& listed_tables() {
  // Built on the first call and kept, so the returned reference stays valid. The map sorts the
  // tables by name; only the order inside each vector comes from the lists.
  static const std::map<std::string, std::vector<ListedKey>> tables = {
      {"", {CV_APP_CONFIG_FIELDS(CV_LISTED_KEY)}},
      {"slskd", {CV_SLSKD_SETTINGS_FIELDS(CV_LISTED_KEY)}},
      {"external_slskd", {CV_EXTERNAL_SLSKD_FIELDS(CV_LISTED_KEY)}},
      {"playback", {CV_PLAYBACK_SETTINGS_FIELDS(CV_LISTED_KEY)}},
      {"soulseek", {CV_SOULSEEK_CONFIG_FIELDS(CV_LISTED_KEY)}},
      {"lastfm", {CV_LASTFM_CONFIG_FIELDS(CV_LISTED_KEY)}},
      {"organize", {CV_ORGANIZE_CONFIG_FIELDS(CV_LISTED_KEY)}},
  };
  return tables;
}
#undef CV_LISTED_KEY

// Json is ordered_json, which keeps the order of the parsed text. Plain nlohmann::json would sort
// the keys and hide a wrong order.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Every optional value set and every secret given, so a null can only be a secret.
AppConfig filled_config() {
  // Fields not set here must already be non-null by default. A new optional field that is no
  // secret needs a value here, or the filled case below fails.
  AppConfig c = app_config_default();
  c.slskd.bin_path = "/bin/slskd";
  c.external_slskd = ExternalSlskd{"http://h", "key"};
  c.soulseek.username = "me";
  c.soulseek.password = "pw";
  c.lastfm = LastfmConfig{"key", "secret", "bob", "sess"};
  return c;
}

// The filled case shows that a secret is held back even when it has a value; the defaults case
// shows that keys stay in place when their values are absent.
TEST(RecordLists, SettingsJsonSendsEveryListedKeyInOrderWithSecretsNull) {
  struct Case {
    const char* name;
    AppConfig config;
  };
  for (const Case& c : {Case{"filled", filled_config()}, Case{"defaults", app_config_default()}}) {
    SCOPED_TRACE(c.name);
    const bool filled = std::string(c.name) == "filled";
    cv::json::Writer w;
    ASSERT_TRUE(corvane::wire::write_config_json(w, c.config));
    const Json sent = Json::parse(w.str());
    for (const auto& [table, keys] : listed_tables()) {
      SCOPED_TRACE(table);
      const Json& object = table.empty() ? sent : sent.at(table);
      // This table is optional as a whole: without a value it is sent as null and has no keys to
      // compare.
      if (table == "external_slskd" && !filled) {
        EXPECT_TRUE(object.is_null());
        continue;
      }
      std::vector<std::string> expected;
      for (const ListedKey& k : keys) expected.push_back(k.key);
      // Comparing whole vectors catches a missing, an extra and a misplaced key alike.
      EXPECT_EQ(keys_of(object), expected);
      for (const ListedKey& k : keys) {
        if (k.secret) {
          EXPECT_TRUE(object.at(k.key).is_null()) << k.key << " is a secret";
        } else if (filled) {
          // The defaults are left out because null is a proper value there, as for slskd's
          // bin_path.
          EXPECT_FALSE(object.at(k.key).is_null()) << k.key;
        }
      }
    }
  }
}

// The file, unlike the JSON for the page, must hold the secrets: the text is parsed back at the
// end and has to equal the original config, passwords and keys included.
TEST(RecordLists, SettingsFileKeepsTheListedOrderAndTheSecrets) {
  const AppConfig c = filled_config();
  auto text = serialize_config(c);
  ASSERT_TRUE(text) << text.error().chain();
  // Each table's header, then its keys, in the lists' order.
  std::vector<std::string> expected;
  // A top-level key that names a table turns into a header followed by the table's keys. So
  // download_dir stays one entry, while slskd gives [slskd], bin_path, data_dir.
  for (const ListedKey& top : listed_tables().at("")) {
    auto table = listed_tables().find(top.key);
    if (table == listed_tables().end()) {
      expected.push_back(top.key);
      continue;
    }
    expected.push_back("[" + top.key + "]");
    for (const ListedKey& k : table->second) expected.push_back(k.key);
  }
  std::vector<std::string> written;
  std::istringstream lines(*text);
  // The first alternative takes "key = value" and leaves the key in group 1; the second takes a
  // header alone on its line and leaves it in group 2. Lines that fit neither, such as blank ones,
  // are skipped.
  static const std::regex kLine(R"(^(\[\w+\]|\w+) = ?.*|^(\[\w+\])$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kLine)) written.push_back(m[1].matched ? m[1].str() : m[2].str());
  }
  EXPECT_EQ(written, expected);
  auto back = parse_config_text(*text);
  ASSERT_TRUE(back) << back.error().chain();
  EXPECT_EQ(*back, c);
}

// The page's lists of the transfer row and the chat line.
constexpr auto kTransferRowFields =
    std::to_array<records::RecordField>({CV_TRANSFER_ROW_FIELDS(CV_RECORD_FIELD_ENTRY)});
// Both arrays live as long as the program, so the spans in the test's cases can point at them.
constexpr auto kChatMessageFields =
    std::to_array<records::RecordField>({CV_CHAT_MESSAGE_FIELDS(CV_RECORD_FIELD_ENTRY)});

// The JSON writers of the transfer row and the chat line send their lists: every key, in
// order, null exactly where the field is optional and empty.
TEST(RecordLists, RowWritersSendTheirLists) {
  db::TransferRow transfer;
  db::ChatMessage line;
  db::TransferRow transfer_filled;
  // Each field that the list marks nullable needs a value in the filled record; a new one left
  // empty would fail the filled case.
  transfer_filled.error = "e";
  transfer_filled.local_path = "/p";
  transfer_filled.finished_at = 1;
  db::ChatMessage line_filled;
  line_filled.room = "r";
  line_filled.peer = "p";
  struct Case {
    const char* name;
    std::string json;
    std::span<const records::RecordField> fields;
    bool filled;
  };
  // The writer is passed as a function, so one lambda serves both record types.
  auto json_of = [](auto write, const auto& record) {
    cv::json::Writer w;
    write(w, record);
    return w.take();
  };
  const Case cases[] = {
      {"transfer", json_of(corvane::wire::write_transfer_json, transfer), kTransferRowFields,
       false},
      {"transfer filled", json_of(corvane::wire::write_transfer_json, transfer_filled),
       kTransferRowFields, true},
      {"chat line", json_of(corvane::wire::write_chat_message_json, line), kChatMessageFields,
       false},
      {"chat line filled", json_of(corvane::wire::write_chat_message_json, line_filled),
       kChatMessageFields, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json sent = Json::parse(c.json);
    std::vector<std::string> expected;
    for (const records::RecordField& f : c.fields) {
      expected.push_back(std::string(f.key));
      // Stops with the key's name; at() on a missing key would throw instead.
      ASSERT_TRUE(sent.contains(f.key)) << f.key;
      // A nullable field must be null in the empty record and set in the filled one. The other
      // fields must be set in both.
      EXPECT_EQ(sent.at(std::string(f.key)).is_null(), f.nullable && !c.filled) << f.key;
    }
    EXPECT_EQ(keys_of(sent), expected);
  }
}

// An application source by its file name, wherever in the source folder it is kept.
std::string app_source(const std::string& file_name) {
  // The walk has no fixed order and the first match is returned, so the file name should occur
  // only once below this folder.
  const std::filesystem::path root = std::filesystem::path(CV_TEST_SOURCE_DIR) / "apps/desktop/src";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().filename() != file_name) continue;
    std::ifstream file(entry.path());
    std::stringstream source;
    source << file.rdbuf();
    return source.str();
  }
  // Records the failure without leaving the function, so a string still has to be returned.
  ADD_FAILURE() << "no " << file_name << " below " << root;
  return "";
}

TEST(RecordLists, EventListNamesTheApplicationsEvents) {
  const std::string text = app_source("events.hpp");
  // The declarations are read as source text, so they must keep this exact form: one wrapped over
  // two lines would not be found and would show up as a difference. The raw string needs the "re"
  // delimiter because the pattern itself contains a parenthesis followed by a quote.
  static const std::regex kConstant(R"re(inline constexpr std::string_view (k\w+) = "([^"]+)";)re");
  std::map<std::string, std::string> declared;
  for (std::sregex_iterator it(text.begin(), text.end(), kConstant), end; it != end; ++it)
    declared[(*it)[1]] = (*it)[2];
  std::map<std::string, std::string> listed;
// #constant turns the constant's name into text, so both maps lead from constant to event name. A
// constant found on one side only, or with another event name, makes them differ.
#define CV_LISTED_EVENT(constant, name, payload) listed[#constant] = name;
  CV_PAGE_EVENTS(CV_LISTED_EVENT)
#undef CV_LISTED_EVENT
  EXPECT_EQ(listed, declared);
}

}  // namespace
}  // namespace cv::core::config
