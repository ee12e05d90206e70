#pragma once
// The one mapping from SQLite result codes to our errors.

#include <sqlite3.h>

#include "cv/base/error.hpp"

namespace cv::core::db::detail {

// SQLite's own message for a failed call on `db` (or the code's text without one). A failure
// of the disk or the system is a system cause, with the system's text for an I/O error: the
// connection's recorded error number, else `call_errno`, errno as the call left it (cleared
// before the call).
Error sqlite_error(sqlite3* db, int rc, int call_errno = 0);

}  // namespace cv::core::db::detail
