#pragma once
// The one connection to library.db and the way it is opened.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "cv/base/error.hpp"

struct sqlite3;

namespace cv::core::db {

namespace detail {
class StatementCache;
}

// Owns an open SQLite connection (multi-thread mode: the owner's lock serialises use).
// Closed when it goes; a failure to close is ignored.
class LibraryConnection {
 public:
  explicit LibraryConnection(sqlite3* db);
  ~LibraryConnection();
  LibraryConnection(LibraryConnection&& other) noexcept;
  LibraryConnection& operator=(LibraryConnection&& other) noexcept;
  LibraryConnection(const LibraryConnection&) = delete;
  LibraryConnection& operator=(const LibraryConnection&) = delete;

  sqlite3* handle() const { return db_; }
  std::int64_t last_insert_rowid() const;
  // Runs a text of several statements (no parameters).
  Status execute_batch(std::string_view sql);
  // The statements kept for prepare_cached; they go before the connection closes.
  detail::StatementCache& statement_cache() { return *statements_; }

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<detail::StatementCache> statements_;
};

// Maps the library file afresh before a read of most of it: the pages earlier reads touched
// stay resident in the process as long as the map holds them, so the read's peak would be the
// whole file beside its reply; afresh, only the pages it reads. The page cache gives back what
// it can too. Nothing changes inside a transaction, where the map cannot be let go.
void remap_library(LibraryConnection& conn);

// Opens (creating) the file read-write with URI names, no-mutex mode, extended result
// codes and a 5000 ms busy timeout. No pragma, no migration. Errors are SQLite's text.
Result<LibraryConnection> open_connection(const std::filesystem::path& path);

// The one way library.db is opened: parent folder, connection, WAL, foreign keys,
// busy timeout, migrations to the current schema.
Result<LibraryConnection> open_database(const std::filesystem::path& path);

}  // namespace cv::core::db
