/*
 * Gives each test its own SQLite library file in a temporary folder, opened through open_database
 * so that the schema is already in place, with shortcuts to fill and read it. SetUp puts the
 * connection into conn and db() dereferences it, so the shortcuts work only once SetUp has
 * succeeded.
 */
#pragma once
// A freshly migrated library in a temporary folder, and small helpers to fill it.

#include <gtest/gtest.h>

#include <string>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "support/temp_dir.hpp"

namespace cv::test {

inline core::db::NewTrack new_track(std::string path, std::string title,
                                    std::optional<std::string> artist = std::nullopt,
                                    std::optional<std::string> album = std::nullopt) {
  core::db::NewTrack t;
  t.path = std::move(path);
  t.title = std::move(title);
  t.artist = std::move(artist);
  t.album = std::move(album);
  // Not zero, because the health checks report a track of zero duration.
  t.duration_ms = 1000;
  t.format = "FLAC";
  return t;
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = core::db::open_database(dir.path() / "library.db");
    ASSERT_TRUE(opened) << opened.error().chain();
    conn.emplace(std::move(*opened));
  }

  core::db::LibraryConnection& db() { return *conn; }

  void exec(const std::string& sql) {
    auto s = db().execute_batch(sql);
    ASSERT_TRUE(s) << s.error().chain();
  }

  std::int64_t add(const core::db::NewTrack& t) {
    auto id = core::db::upsert_track(db(), t);
    EXPECT_TRUE(id) << id.error().chain();
    return id.value_or(0);
  }

  std::int64_t scalar(const std::string& sql) {
    auto stmt = core::db::prepare_statement(db(), sql);
    EXPECT_TRUE(stmt) << stmt.error().chain();
    // EXPECT_TRUE does not leave the function, so a statement that failed to prepare must be
    // stopped here before it is stepped.
    if (!stmt) return -1;
    auto more = stmt->step();
    EXPECT_TRUE(more && *more);
    return core::db::col::i64(*stmt, 0).value_or(-1);
  }

  // Members are destroyed in reverse order, so the connection goes before the folder that holds
  // its file.
  TempDir dir;
  std::optional<core::db::LibraryConnection> conn;
};

template <class T>
std::vector<std::string> titles(const std::vector<T>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.title);
  return out;
}

}  // namespace cv::test
