// The Track record the user interface declares must be the one the native side sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "cv/base/json.hpp"
#include "cv/core/db/tracks.hpp"
#include "wire/library_json.hpp"

namespace cv::core::db {
namespace {

using namespace corvane::wire;

// A TypeScript interface as its lines `name: type;` give it.
struct TsInterface {
  std::map<std::string, bool> nullable;  // field -> whether its type has `| null`
  std::vector<std::string> problems;     // lines that are not a plain required field
};

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The block between `export interface {name} {` and the first line that is `}`.
std::optional<TsInterface> parse_interface(const std::string& source, const std::string& name) {
  static const std::regex kField(R"(^(\w+)(\??):\s*(.+);$)");
  std::istringstream in(source);
  std::string line;
  const std::string head = "export interface " + name + " {";
  while (std::getline(in, line))
    if (trim(line) == head) break;
  if (!in) return std::nullopt;
  TsInterface out;
  while (std::getline(in, line)) {
    const std::string text = trim(line);
    if (text == "}") return out;
    if (text.empty() || text.starts_with("//") || text.starts_with("/*") || text.starts_with("*"))
      continue;
    std::smatch m;
    if (!std::regex_match(text, m, kField) || m[2] == "?") {
      out.problems.push_back(text);
      continue;
    }
    bool has_null = false;
    std::istringstream parts(m[3].str());
    for (std::string part; std::getline(parts, part, '|');) has_null |= trim(part) == "null";
    out.nullable[m[1]] = has_null;
  }
  return std::nullopt;
}

TEST(TrackFields, ParserReadsOnlyTheNamedPlainFields) {
  const std::string source =
      "export interface TrackList {\n  rows: Track[];\n}\n"
      "export interface Track {\n"
      "  // the row id\n"
      "  id: number;\n"
      "  artist: string | null;\n"
      "  year: null | number;\n"
      "  lyrics?: string;\n"
      "  [key: string]: unknown;\n"
      "}\n"
      "export interface Album {\n  title: string;\n}\n";
  auto parsed = parse_interface(source, "Track");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->nullable,
            (std::map<std::string, bool>{{"id", false}, {"artist", true}, {"year", true}}));
  EXPECT_EQ(parsed->problems,
            (std::vector<std::string>{"lyrics?: string;", "[key: string]: unknown;"}));
  EXPECT_FALSE(parse_interface("export interface Track {\n  id: number;\n", "Track"));
  EXPECT_FALSE(parse_interface(source, "Playlist"));
}

// The exposed list is what write_track_json really sends: every key, in its order, null
// exactly where the field is optional and empty.
TEST(TrackFields, ListIsWhatTheJsonWriterSends) {
  Track empty;
  Track filled;
  auto fill = [](auto& field) {
    if constexpr (detail::kIsOptional<std::remove_cvref_t<decltype(field)>>) field.emplace();
  };
#define CV_FILL_OPTIONAL(name, type, in_new_track, in_file_tags) fill(filled.name);
  CV_TRACK_FIELDS(CV_FILL_OPTIONAL)
#undef CV_FILL_OPTIONAL
  for (const Track* t : {&empty, &filled}) {
    const bool all_set = t == &filled;
    json::Writer w;
    write_track_json(w, *t);
    auto parsed = json::parse_strict(w.str());
    ASSERT_TRUE(parsed) << parsed.error().chain();
    ASSERT_TRUE(parsed->is_object());
    EXPECT_EQ(parsed->size(), kTrackFields.size());
    size_t last_at = 0;
    for (const TrackField& f : kTrackFields) {
      const std::string key(f.name);
      ASSERT_TRUE(parsed->contains(key)) << key;
      EXPECT_EQ((*parsed)[key].is_null(), f.nullable && !all_set) << key;
      const size_t at = w.str().find("\"" + key + "\":");
      EXPECT_GT(at, last_at) << key << " out of column order";
      last_at = at;
    }
  }
}

TEST(TrackFields, UiTrackInterfaceDeclaresExactlyWhatTheNativeSideSends) {
  const std::string path =
      std::string(CV_TEST_SOURCE_DIR) + "/apps/desktop/ui/src/bridge/records.ts";
  std::ifstream file(path);
  ASSERT_TRUE(file) << "cannot read " << path;
  std::stringstream source;
  source << file.rdbuf();
  auto ui = parse_interface(source.str(), "Track");
  ASSERT_TRUE(ui) << "no `export interface Track {` block closed by `}` in records.ts";

  for (const std::string& line : ui->problems)
    ADD_FAILURE() << "not a plain required field (index signatures and optional keys hide "
                     "mismatches): "
                  << line;
  for (const TrackField& f : kTrackFields) {
    const std::string key(f.name);
    auto it = ui->nullable.find(key);
    if (it == ui->nullable.end()) {
      ADD_FAILURE() << "records.ts Track lacks `" << key << "`";
      continue;
    }
    EXPECT_EQ(it->second, f.nullable)
        << key
        << (f.nullable ? " may be null: its type needs `| null`"
                       : " is never null: its type must not have `| null`");
  }
  for (const auto& [key, nullable] : ui->nullable) {
    const bool sent = std::any_of(kTrackFields.begin(), kTrackFields.end(),
                                  [&](const TrackField& f) { return f.name == key; });
    EXPECT_TRUE(sent) << "records.ts Track declares `" << key
                      << "`, which the native side never sends";
  }
}

}  // namespace
}  // namespace cv::core::db
