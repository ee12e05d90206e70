#include "cv/core/db/backup.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "cv/core/db/connection.hpp"
#include "sqlite_error.hpp"

namespace cv::core::db {

namespace fs = std::filesystem;
using detail::sqlite_error;

namespace {

void pause_10ms() {
  timespec left{0, 10'000'000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

// A relative name gets "./" so that no text starting with "file:" is read as a URI, even
// where SQLite was built to read URIs by default.
std::string plain_file_name(const std::string& dest) {
  return dest.starts_with('/') ? dest : "./" + dest;
}

Result<LibraryConnection> open_destination(const std::string& dest) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(plain_file_name(dest).c_str(), &raw, flags, nullptr);
  LibraryConnection conn(raw);
  if (rc != SQLITE_OK)
    return fail(Error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))
                    .with_context("opening backup " + dest));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  return conn;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

Status backup_library(const fs::path& library, const std::string& dest,
                      const BackupLimits& limits) {
  // SQLite would take the text only up to a NUL: another file than the one named.
  if (dest.find('\0') != std::string::npos) return fail("backup path contains a NUL character");
  auto source = open_database(library);
  if (!source) return fail(std::move(source.error()));
  if (same_file(library, dest)) return fail("backup destination is the library itself");
  auto target = open_destination(dest);
  if (!target) return fail(std::move(target.error()));

  sqlite3* to = target->handle();
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", source->handle(), "main");
  if (backup == nullptr)
    return fail(sqlite_error(to, sqlite3_errcode(to)).with_context("starting backup"));
  Status result;
  std::uint32_t busy_in_a_row = 0;
  for (;;) {
    const int rc = sqlite3_backup_step(backup, limits.pages_per_step);
    const int primary = rc & 0xff;
    if (primary == SQLITE_DONE) break;
    if (primary == SQLITE_OK) {
      busy_in_a_row = 0;
    } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      if (++busy_in_a_row >= limits.max_busy_steps) {
        result = fail(Error("the library stayed busy").with_context("running backup"));
        break;
      }
    } else {
      result = fail(sqlite_error(to, rc).with_context("running backup"));
      break;
    }
    pause_10ms();
  }
  sqlite3_backup_finish(backup);
  // The destination closes before the source (declared after it).
  return result;
}

}  // namespace cv::core::db
