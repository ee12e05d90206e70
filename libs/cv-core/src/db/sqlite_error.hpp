#pragma once
// The one mapping from SQLite result codes to our errors.

#include <sqlite3.h>

#include "cv/base/error.hpp"

namespace cv::core::db::detail {

// SQLite's own message for a failed call on `db` (or the code's text without one).
Error sqlite_error(sqlite3* db, int rc);

}  // namespace cv::core::db::detail
