#pragma once
// The numbered schema migrations and their runner, recorded in `schema_history`.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;

struct Migration {
  std::int32_t version = 0;
  std::string_view name;  // the part after "V{version}__"
  std::string_view sql;
};

// The built-in migrations, ascending by version.
std::span<const Migration> builtin_migrations();

// name, 0xFF, version (4 bytes, little-endian), script, 0xFF; hashed with SipHash-1-3 and zero
// keys.
std::uint64_t migration_checksum(std::int32_t version, std::string_view name, std::string_view sql);

// Brings the schema to the last built-in migration, or fails without applying anything
// when the recorded history does not match the program (unknown, changed, or a gap).
Status run_migrations(LibraryConnection& conn);
// The same rules over any list of migrations (the runner's tests use their own lists).
Status run_migrations(LibraryConnection& conn, std::span<const Migration> migrations);

}  // namespace cv::core::db
