#include "sqlite_error.hpp"

#include <string>
#include <system_error>

namespace cv::core::db::detail {

namespace {

// Failures of the disk, the file system or the process, not of the statement: their text
// is what tells the user what to do.
bool is_system_failure(int rc) {
  switch (rc & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

}  // namespace

Error sqlite_error(sqlite3* db, int rc, int call_errno) {
  // The connection's message belongs to its last failed call; use it only when it matches.
  const bool own = db != nullptr && sqlite3_extended_errcode(db) == rc;
  std::string text = own ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (!is_system_failure(rc)) return Error(std::move(text));
  // SQLite's own "disk I/O error" does not say which: the system's error number does. SQLite
  // records it for some calls only (not for a failed commit), else the call's errno tells.
  const int primary = rc & 0xff;
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
    int err = own ? sqlite3_system_errno(db) : 0;
    if (err == 0) err = call_errno;
    if (err != 0) text += ": " + std::generic_category().message(err);
  }
  return Error::system(std::move(text));
}

}  // namespace cv::core::db::detail
