/*
 * Gives a test its own library database and a way to send commands to the real harness program
 * working on that same file. Rows are seeded through an open connection; run then closes it, feeds
 * the whole batch to a new harness process as JSON lines, and reopens it for later checks. Replies
 * are paired with calls by id, and ok, err and titles unpack them. The process lasts for one
 * batch, so only what is stored on disk carries over to the next.
 */
#pragma once
// A small prepared library.db in a temporary data folder, and the library commands called
// through the headless harness against it, one run per batch of calls.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/base/process.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/tracks.hpp"
#include "support/temp_dir.hpp"

namespace corvane::library_harness {

namespace db = cv::core::db;
using Json = nlohmann::ordered_json;

// An artist or album left out stays unset rather than becoming an empty string, a difference that
// matching depends on.
inline db::NewTrack track(std::string path, std::string title,
                          std::optional<std::string> artist = {},
                          std::optional<std::string> album = {}) {
  db::NewTrack t;
  t.path = std::move(path);
  t.title = std::move(title);
  t.artist = std::move(artist);
  t.album = std::move(album);
  t.format = "MP3";
  t.duration_ms = 1000;
  return t;
}

class Library {
 public:
  Library() : conn_(open()) {}

  db::LibraryConnection& conn() { return *conn_; }
  std::int64_t add(const db::NewTrack& t) {
    auto id = db::upsert_track(*conn_, t);
    EXPECT_TRUE(id) << id.error().chain();
    return *id;
  }
  // Returns void because ASSERT_TRUE needs it; a failure leaves this function but not the calling
  // test.
  void sql(std::string_view text) {
    auto st = conn_->execute_batch(text);
    ASSERT_TRUE(st) << st.error().chain();
  }

  // Each call is {command, JSON arguments}; answers the replies in call order.
  std::vector<Json> run(const std::vector<std::pair<std::string, std::string>>& calls,
                        std::vector<std::pair<std::string, std::string>> env = {}) {
    conn_.reset();  // the harness opens the file itself
    // The id is the call's index. Arguments are pasted in as they are, so they must already be
    // valid JSON on a single line.
    std::string input;
    for (size_t i = 0; i < calls.size(); ++i)
      input += "{\"id\":" + std::to_string(i) + ",\"cmd\":\"" + calls[i].first +
               "\",\"args\":" + calls[i].second + "}\n";
    cv::proc::Options opts;
    opts.env = {{"HOME", home_.path().string()},
                {"XDG_CONFIG_HOME", (home_ / "config").string()},
                {"XDG_DATA_HOME", (home_ / "data").string()}};
    for (auto& e : env) opts.env.push_back(e);
    auto out = cv::proc::run({std::string(CV_TEST_BIN_DIR) + "/corvane-harness"}, input, opts);
    EXPECT_TRUE(out);
    // Replies may come in any order; lines without a numeric id are skipped, but a line that isn't
    // JSON makes parse throw.
    std::map<int, Json> by_id;
    std::istringstream lines(out ? out->stdout_text : "");
    for (std::string line; std::getline(lines, line);) {
      Json j = Json::parse(line);
      if (j.contains("id") && j["id"].is_number()) by_id[j["id"].get<int>()] = j;
    }
    std::vector<Json> replies;
    // A call without a reply yields null here, on which ok and err throw, since value needs an
    // object.
    for (size_t i = 0; i < calls.size(); ++i) replies.push_back(by_id[static_cast<int>(i)]);
    conn_ = open();
    return replies;
  }

  const cv::test::TempDir& home() const { return home_; }

 private:
  std::optional<db::LibraryConnection> open() {
    // This lies under the XDG_DATA_HOME that run passes on, so both processes use one file.
    auto c = db::open_database(home_ / "data/Corvane/library.db");
    EXPECT_TRUE(c) << c.error().chain();
    return std::move(*c);
  }

  // Must stay above conn_: open needs the folder during construction, and the connection has to
  // close before the folder goes.
  cv::test::TempDir home_;
  std::optional<db::LibraryConnection> conn_;
};

// A missing result and a null one both come back as null.
inline Json ok(const Json& reply) {
  EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
  return reply.contains("result") ? reply["result"] : Json();
}
inline std::string err(const Json& reply) {
  EXPECT_FALSE(reply.value("ok", true)) << reply.dump();
  return reply.value("error", "");
}
inline std::vector<std::string> titles(const Json& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t["title"].get<std::string>());
  return out;
}

}  // namespace corvane::library_harness
