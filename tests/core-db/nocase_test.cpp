// The library's connections compare NOCASE texts with a faster function of their own: it must
// order every text exactly as SQLite's built-in one, or an index built by one would be out of
// order for the other.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cv/core/db/connection.hpp"
#include "support/temp_dir.hpp"

namespace cv::core::db {
namespace {

// A connection with SQLite's own collations.
struct PlainConnection {
  sqlite3* db = nullptr;
  explicit PlainConnection(const std::string& name) { sqlite3_open(name.c_str(), &db); }
  ~PlainConnection() { sqlite3_close(db); }
  PlainConnection(const PlainConnection&) = delete;
  PlainConnection& operator=(const PlainConnection&) = delete;
};

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
}

// Texts that meet the comparison's edges: letters on either side of the folded range, shared
// beginnings past a word's length, NULs, bytes past ASCII, one a beginning of the other.
std::vector<std::string> texts(std::mt19937& rng, std::size_t count) {
  static const std::string kBytes = {'a', 'A', 'z',  'Z',    '@',    '[',    '`',    '{',   '/',
                                     ' ', '0', '\0', '\x7f', '\x80', '\xc3', '\xa9', '\xff'};
  std::vector<std::string> out;
  std::uniform_int_distribution<std::size_t> len(0, 40), pick(0, kBytes.size() - 1);
  const std::string shared = "/home/someone/Music/Some Artist/Some Album/";
  for (std::size_t i = 0; i < count; ++i) {
    std::string s = (rng() % 2) ? shared.substr(0, rng() % shared.size()) : "";
    for (std::size_t n = len(rng); n > 0; --n) s.push_back(kBytes[pick(rng)]);
    // Now and then the same text in other cases, or cut short.
    if (!out.empty() && rng() % 4 == 0) {
      s = out[rng() % out.size()];
      for (char& c : s)
        if (rng() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (rng() % 2 && !s.empty()) s.resize(rng() % s.size());
    }
    out.push_back(std::move(s));
  }
  return out;
}

// (a < b, a = b) under NOCASE, as `db` compares them.
std::pair<int, int> compare(sqlite3_stmt* stmt, const std::string& a, const std::string& b) {
  sqlite3_bind_text(stmt, 1, a.data(), static_cast<int>(a.size()), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  const std::pair<int, int> r{sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1)};
  sqlite3_reset(stmt);
  return r;
}

constexpr const char* kCompare = "SELECT (?1 COLLATE NOCASE) < ?2, (?1 COLLATE NOCASE) = ?2";

TEST(NocaseCollation, OrdersEveryPairAsTheBuiltInOne) {
  std::mt19937 rng(20261217);
  const auto all = texts(rng, 4000);
  PlainConnection plain(":memory:");
  auto ours = open_connection(":memory:");
  ASSERT_TRUE(ours) << ours.error().chain();
  sqlite3_stmt* theirs_stmt = nullptr;
  sqlite3_stmt* ours_stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(plain.db, kCompare, -1, &theirs_stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(ours->handle(), kCompare, -1, &ours_stmt, nullptr), SQLITE_OK);
  int differ = 0;
  for (std::size_t i = 0; i < 200'000 && differ < 5; ++i) {
    const std::string& a = all[rng() % all.size()];
    const std::string& b = all[rng() % all.size()];
    if (compare(theirs_stmt, a, b) != compare(ours_stmt, a, b)) {
      ++differ;
      ADD_FAILURE() << "differs on \"" << a << "\" and \"" << b << "\"";
    }
  }
  sqlite3_finalize(theirs_stmt);
  sqlite3_finalize(ours_stmt);
}

// An index one side built is in order for the other, and both list it alike.
TEST(NocaseCollation, AnIndexBuiltByEitherSideReadsInOrderOnTheOther) {
  cv::test::TempDir dir;
  std::mt19937 rng(7);
  const auto all = texts(rng, 5000);
  auto fill = [&](sqlite3* db, const std::string& table) {
    exec(db, "CREATE TABLE " + table + "(x TEXT); CREATE INDEX " + table + "_x ON " + table +
                 "(x COLLATE NOCASE)");
    sqlite3_stmt* ins = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("INSERT INTO " + table + " VALUES (?1)").c_str(), -1, &ins,
                                 nullptr),
              SQLITE_OK);
    exec(db, "BEGIN");
    for (const auto& s : all) {
      sqlite3_bind_text(ins, 1, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
      sqlite3_reset(ins);
    }
    exec(db, "COMMIT");
    sqlite3_finalize(ins);
  };
  auto listed = [](sqlite3* db, const std::string& table) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, ("SELECT x FROM " + table + " ORDER BY x COLLATE NOCASE, rowid").c_str(),
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      out.emplace_back(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    sqlite3_finalize(stmt);
    return out;
  };
  auto checked = [](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    std::string first;
    if (sqlite3_step(stmt) == SQLITE_ROW)
      first = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return first;
  };
  const std::string file = (dir.path() / "texts.db").string();
  {
    PlainConnection plain(file);
    fill(plain.db, "theirs");
  }
  auto ours = open_connection(file);
  ASSERT_TRUE(ours) << ours.error().chain();
  fill(ours->handle(), "ours");
  EXPECT_EQ(checked(ours->handle()), "ok");
  PlainConnection plain(file);
  EXPECT_EQ(checked(plain.db), "ok");
  for (const char* table : {"theirs", "ours"})
    EXPECT_EQ(listed(ours->handle(), table), listed(plain.db, table)) << table;
}

}  // namespace
}  // namespace cv::core::db
