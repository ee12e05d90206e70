#include "sqlite_error.hpp"

#include <string>

namespace cv::core::db::detail {

Error sqlite_error(sqlite3* db, int rc) {
  // The connection's message belongs to its last failed call; use it only when it matches.
  if (db != nullptr && sqlite3_extended_errcode(db) == rc) return Error(sqlite3_errmsg(db));
  return Error(sqlite3_errstr(rc));
}

}  // namespace cv::core::db::detail
