// record-types <output .ts>            writes the page's record types
// record-types --check <committed .ts> fails when the committed file is not what it writes
// The page's TypeScript types for the records and events the native side sends, made from
// the same field lists as the native structs and writers, so the two cannot drift apart.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cv/core/config/app_config.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/records/record.hpp"
#include "wire/command_results.hpp"
#include "wire/page_events.hpp"
#include "wire/party_fields.hpp"
#include "wire/search_result_fields.hpp"

namespace {

using namespace cv::core::config;
using namespace cv::core::db;
using namespace cv::core::records;

// Stand-ins for the records whose structs live in the client library and the application:
// only their names are needed here.
struct SearchFile {};
struct SearchResult {};
struct PartyTrack {};
struct PartyState {};
struct PartyUpdate {};

template <class T>
inline constexpr std::string_view kName = "";
#define CV_NAME(T) \
  template <>      \
  inline constexpr std::string_view kName<T> = #T;
#define CV_SECTION_NAME(Section, LIST) CV_NAME(Section)
CV_CONFIG_SECTIONS(CV_SECTION_NAME)
CV_NAME(AppConfig)
CV_NAME(TransferRow)
CV_NAME(ChatMessage)
CV_NAME(SearchFile)
CV_NAME(SearchResult)
CV_NAME(PartyTrack)
CV_NAME(PartyState)
CV_NAME(PartyUpdate)
#undef CV_SECTION_NAME

template <class T>
inline constexpr std::string_view kPageName = "";
#define CV_PAGE_NAME(T) \
  template <>           \
  inline constexpr std::string_view kPageName<page::T> = #T;
CV_PAGE_NAME(ScanProgress)
CV_PAGE_NAME(ScanSummary)
CV_PAGE_NAME(PlayerEvent)
CV_PAGE_NAME(WishlistHit)
CV_PAGE_NAME(SlskStatus)
CV_PAGE_NAME(LastfmStatus)

// The hand-typed records the generated types refer to, imported from records.ts.
std::set<std::string> g_imports;

// How the settings differ: their numbers come from TOML, which has nan and inf, and the
// JSON writer sends those as null.
enum class Floats { Finite, MayBeNull };

template <class T>
std::string ts_type(Floats floats) {
  if constexpr (kIsOptional<T>) {
    std::string inner = ts_type<typename T::value_type>(floats);
    return inner.ends_with(" | null") ? inner : inner + " | null";
  } else if constexpr (kIsList<T>) {
    std::string inner = ts_type<typename T::value_type>(floats);
    return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return "null";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
    return "string";
  } else if constexpr (std::is_floating_point_v<T>) {
    return floats == Floats::MayBeNull ? "number | null" : "number";
  } else if constexpr (std::is_integral_v<T>) {
    return "number";
  } else if constexpr (!kPageName<T>.empty()) {
    g_imports.emplace(kPageName<T>);
    return std::string(kPageName<T>);
  } else {
    static_assert(!kName<T>.empty(), "a record the page does not know");
    return std::string(kName<T>);
  }
}

struct Field {
  std::string key;
  std::string type;
};

struct Interface {
  std::string name;
  std::string doc;
  std::vector<Field> fields;
};

#define CV_TS_FIELD(member, type, key, ...) fields.push_back({key, ts_type<type>(floats)});
#define CV_TS_CONFIG_FIELD(member, type, key, init, page) \
  fields.push_back({key, CV_CONFIG_IS_##page ? "null" : ts_type<type>(Floats::MayBeNull)});

std::vector<Interface> interfaces() {
  std::vector<Interface> out;
  auto add = [&](std::string name, std::string doc, std::vector<Field> fields) {
    out.push_back({std::move(name), std::move(doc), std::move(fields)});
  };
  const Floats floats = Floats::Finite;
  // The table each section struct is, by the struct's name.
  std::vector<Field> tables;
#define CV_TS_TABLE(member, type, key, ...) tables.push_back({ts_type<type>(floats), key});
  CV_APP_CONFIG_FIELDS(CV_TS_TABLE)
#undef CV_TS_TABLE
  auto table_of = [&](std::string_view section) {
    for (const Field& t : tables)
      if (t.key == section || t.key == std::string(section) + " | null") return t.type;
    return std::string();
  };
#define CV_TS_SECTION(Section, LIST)                                                      \
  {                                                                                       \
    std::vector<Field> fields;                                                            \
    LIST(CV_TS_CONFIG_FIELD)                                                              \
    add(#Section, "The settings' [" + table_of(#Section) + "]; a secret is always null.", \
        std::move(fields));                                                               \
  }
  CV_CONFIG_SECTIONS(CV_TS_SECTION)
#undef CV_TS_SECTION
  {
    std::vector<Field> fields;
    CV_APP_CONFIG_FIELDS(CV_TS_CONFIG_FIELD)
    add("AppConfig", "The settings as get_config answers them; a secret is always null.",
        std::move(fields));
  }
#define CV_TS_RECORD(Name, LIST, doc)   \
  {                                     \
    std::vector<Field> fields;          \
    LIST(CV_TS_FIELD)                   \
    add(#Name, doc, std::move(fields)); \
  }
  CV_TS_RECORD(TransferRow, CV_TRANSFER_ROW_FIELDS, "A row of the transfer history.")
  CV_TS_RECORD(SearchFile, CV_SEARCH_FILE_FIELDS,
               "One file of a peer's answer; `bitrate` in kbps and `length` in seconds when "
               "the peer gave them.")
  CV_TS_RECORD(SearchResult, CV_SEARCH_RESULT_FIELDS, "One peer's answer to a search.")
  CV_TS_RECORD(ChatMessage, CV_CHAT_MESSAGE_FIELDS, "A stored chat line.")
  CV_TS_RECORD(PartyTrack, CV_PARTY_TRACK_FIELDS,
               "A party queue entry; `duration` in seconds, `track_id` in the library of "
               "whoever added it.")
  CV_TS_RECORD(PartyState, CV_PARTY_STATE_FIELDS,
               "A room's listening party as this app knows it; `members` are kept by the host "
               "only.")
  CV_TS_RECORD(PartyUpdate, CV_PARTY_UPDATE_FIELDS,
               "The payload of \"party://update\": the room's party, or null when it ended.")
#undef CV_TS_RECORD
  return out;
}

std::vector<Field> events() {
  std::vector<Field> out;
#define CV_TS_EVENT(constant, name, payload) \
  out.push_back({name, ts_type<payload>(Floats::Finite)});
  CV_PAGE_EVENTS(CV_TS_EVENT)
#undef CV_TS_EVENT
  return out;
}

std::vector<Field> command_results() {
  std::vector<Field> out;
#define CV_TS_RESULT(command, result) out.push_back({#command, ts_type<result>(Floats::Finite)});
  CV_PAGE_COMMAND_RESULTS(CV_TS_RESULT)
#undef CV_TS_RESULT
  return out;
}

std::string render() {
  const auto records = interfaces();
  const auto event_map = events();
  const auto results = command_results();
  std::ostringstream ts;
  ts << "// Written by tools/record-types from the native record lists; do not edit. A test\n"
        "// fails when it is out of date: rebuild the `record-types-update` target.\n";
  if (!g_imports.empty()) {
    ts << "import type { ";
    bool first = true;
    for (const std::string& name : g_imports) {
      ts << (first ? "" : ", ") << name;
      first = false;
    }
    ts << " } from './records';\n";
  }
  for (const Interface& i : records) {
    ts << "\n/** " << i.doc << " */\n";
    ts << "export interface " << i.name << " {\n";
    for (const Field& f : i.fields) ts << "  " << f.key << ": " << f.type << ";\n";
    ts << "}\n";
  }
  ts << "\n/** Every event the native side pushes, with the payload it carries. */\n";
  ts << "export interface Events {\n";
  for (const Field& e : event_map) ts << "  '" << e.key << "': " << e.type << ";\n";
  ts << "}\n\nexport type EventName = keyof Events;\n";
  ts << "\n/** The answers of the commands that answer a listed record. */\n";
  ts << "export interface CommandResults {\n";
  for (const Field& r : results) ts << "  " << r.key << ": " << r.type << ";\n";
  ts << "}\n";
  return ts.str();
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::string text = render();
  if (args.size() == 2 && args[0] == "--check") {
    auto committed = read_file(std::string(args[1]));
    if (!committed) {
      std::cerr << "record-types: cannot read " << args[1] << "\n";
      return 1;
    }
    if (*committed == text) return 0;
    std::cerr << "record-types: " << args[1]
              << " is out of date with the native record lists; rebuild the "
                 "`record-types-update` target. It should read:\n"
              << text;
    return 1;
  }
  if (args.size() != 1) {
    std::cerr << "usage: record-types <output .ts> | record-types --check <file .ts>\n";
    return 2;
  }
  if (auto current = read_file(std::string(args[0])); current && *current == text) return 0;
  std::ofstream out(std::string(args[0]), std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::cerr << "record-types: cannot write " << args[0] << "\n";
    return 1;
  }
  return 0;
}
