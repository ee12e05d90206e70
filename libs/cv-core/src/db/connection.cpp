#include "cv/core/db/connection.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <system_error>
#include <utility>

#include "cv/core/db/migrations.hpp"
#include "cv/core/db/performance_indexes.hpp"
#include "cv/core/db/scan_writes.hpp"
#include "nocase.hpp"
#include "sqlite_error.hpp"
#include "statement_cache.hpp"

namespace cv::core::db {

using detail::sqlite_error;

LibraryConnection::LibraryConnection(sqlite3* db)
    : db_(db), statements_(std::make_unique<detail::StatementCache>()) {}

LibraryConnection::LibraryConnection(LibraryConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statements_(std::move(other.statements_)) {}

LibraryConnection::~LibraryConnection() {
  // The kept statements first; close_v2 defers the close if a statement is still alive; a
  // failure is ignored.
  statements_.reset();
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

LibraryConnection& LibraryConnection::operator=(LibraryConnection&& other) noexcept {
  if (this != &other) {
    statements_.reset();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    statements_ = std::move(other.statements_);
  }
  return *this;
}

std::int64_t LibraryConnection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

Status LibraryConnection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminated text.
  const std::string text(sql);
  errno = 0;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc, errno));
  return {};
}

void remap_library(LibraryConnection& conn) {
  if (sqlite3_get_autocommit(conn.handle()) == 0) return;
  std::int64_t map_bytes = 0;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.handle(), "PRAGMA mmap_size", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    map_bytes = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_db_release_memory(conn.handle());
  if (map_bytes <= 0) return;
  // Lowering the limit unmaps the file; the next read maps it again. A failure leaves the
  // map as it was, which answers the same.
  (void)conn.execute_batch("PRAGMA mmap_size = 0; PRAGMA mmap_size = " + std::to_string(map_bytes));
}

Result<LibraryConnection> open_connection(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  LibraryConnection conn(raw);
  if (rc != SQLITE_OK) {
    if (raw == nullptr) return fail(sqlite_error(nullptr, rc));
    return fail(sqlite_error(raw, sqlite3_extended_errcode(raw)));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  // The same order either way: where it cannot be put in place, the built-in one serves.
  (void)detail::use_fast_nocase(raw);
  return conn;
}

namespace {

// Past any library's size: SQLite clamps it to its own build limit.
constexpr std::int64_t kLibraryMapBytes = std::int64_t{1} << 40;
constexpr int kLibraryCacheKiB = 64 * 1024;

// Creates a missing database file empty with mode 0600 (SQLite takes an empty file for a new
// database); an existing file, or a name SQLite reads as a URI, is left alone.
Status create_owner_only(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.starts_with("file:") || name == ":memory:" || name.empty()) return {};
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == EEXIST) return {};
  return fail(std::generic_category().message(errno));
}

}  // namespace

Result<LibraryConnection> open_database(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(Error::system(ec.message()).with_context("creating " + parent.string()));
  }

  // The library holds what the user plays and their chat: owner-only from its first byte.
  // SQLite makes the write-ahead log and its index with the database file's permissions.
  if (auto made = create_owner_only(path); !made)
    return fail(std::move(made.error()).with_context("opening database"));
  auto opened = open_connection(path);
  if (!opened) return fail(std::move(opened.error()).with_context("opening database"));
  LibraryConnection conn = std::move(*opened);
  // SQLite opens lazily: read the schema now so a file that is not a database fails here.
  if (auto probe = conn.execute_batch("SELECT count(*) FROM sqlite_schema"); !probe)
    return fail(std::move(probe.error()).with_context("opening database"));

  // The pragmas pass SQLite's own message on, without a context.
  if (auto s = conn.execute_batch("PRAGMA journal_mode = WAL"); !s)
    return fail(std::move(s.error()));
  if (auto s = conn.execute_batch("PRAGMA foreign_keys = ON"); !s)
    return fail(std::move(s.error()));
  if (auto s = conn.execute_batch("PRAGMA busy_timeout = 5000"); !s)
    return fail(std::move(s.error()));
  // The library is read through a memory map, so a list reads its pages in place instead of
  // copying each through pread on every call; the map is the file's own pages, shared and
  // given back to the system under pressure. The page cache keeps what the map does not
  // serve (pages still in the write-ahead log, pages being written). Both are limits, not
  // allocations; a build without the map ignores its pragma.
  (void)conn.execute_batch("PRAGMA mmap_size = " + std::to_string(kLibraryMapBytes));
  (void)conn.execute_batch("PRAGMA cache_size = -" + std::to_string(kLibraryCacheKiB));

  if (auto s = run_migrations(conn); !s)
    return fail(std::move(s.error()).with_context("running database migrations"));
  // A scan that stopped in a large batch left the search index behind its tracks, and its
  // indexes set aside.
  if (auto s = catch_up_search_index(conn); !s)
    return fail(std::move(s.error()).with_context("opening database"));
  // A library without them answers the same, only slower.
  (void)ensure_performance_indexes(conn);
  return conn;
}

}  // namespace cv::core::db
