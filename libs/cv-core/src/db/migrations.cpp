/*
 * Brings a library's schema up to date by running numbered SQL scripts and recording each in a
 * history table. A run creates the table if needed, reads it, and checks each recorded row against
 * the known scripts by version, name and checksum. Only when all of that agrees are the scripts
 * above the highest recorded version applied, in ascending order. Any mismatch, gap or unreadable
 * row stops the run before a script is executed.
 */
#include "cv/core/db/migrations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <optional>
#include <set>
#include <vector>

#include "cv/base/digest.hpp"
#include "cv/base/log.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/transaction.hpp"
#include "migration_scripts.hpp"

namespace cv::core::db {

namespace {

constexpr std::string_view kLogTarget = "cv_core::db::migrations";

// The line breaks and the thirteen spaces are part of the stored schema text.
constexpr std::string_view kCreateHistory =
    "CREATE TABLE IF NOT EXISTS schema_history(\n"
    "             version int4 PRIMARY KEY,\n"
    "             name VARCHAR(255),\n"
    "             applied_on VARCHAR(255),\n"
    "             checksum VARCHAR(255));";

constexpr std::string_view kReadHistory =
    "SELECT version, name, applied_on, checksum FROM schema_history ORDER BY version ASC;";

// The time a script was applied is checked while reading but not kept, as nothing later needs it.
struct HistoryRow {
  std::int32_t version = 0;
  std::string name;
  std::uint64_t checksum = 0;
};

std::string full_name(std::int32_t version, std::string_view name) {
  return fmt::format("V{}__{}", version, name);
}

// Checks the length itself, so a position too near the end answers false instead of reading past
// the text. The range includes both ends.
bool two_digits(std::string_view s, size_t at, int lo, int hi) {
  if (at + 2 > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + 2; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return v >= lo && v <= hi;
}

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM).
bool is_rfc3339(std::string_view s) {
  // The shortest valid form is 19 characters of date and time plus a "Z". This check makes the
  // fixed positions below, up to index 19, valid to read.
  if (s.size() < 20) return false;
  for (size_t i = 0; i < 4; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  if (s[4] != '-' || !two_digits(s, 5, 1, 12) || s[7] != '-' || !two_digits(s, 8, 1, 31))
    return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  // Second 60 is let through for leap seconds.
  if (!two_digits(s, 11, 0, 23) || s[13] != ':' || !two_digits(s, 14, 0, 59) || s[16] != ':' ||
      !two_digits(s, 17, 0, 60))
    return false;
  size_t i = 19;
  if (s[i] == '.') {
    const size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A dot must be followed by at least one digit.
    if (i == start) return false;
  }
  // The fraction may have run to the end of the text, leaving no zone to read.
  if (i >= s.size()) return false;
  if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) return true;
  if (s[i] != '+' && s[i] != '-') return false;
  // The length is compared first, so the fixed positions in the offset are read only when exactly
  // six characters remain.
  return i + 6 == s.size() && two_digits(s, i + 1, 0, 23) && s[i + 3] == ':' &&
         two_digits(s, i + 4, 0, 59);
}

// The text must pass is_rfc3339, because read_history checks it on the next run. Rounding the
// seconds down keeps the fraction from going negative, and nine padded digits keep its place
// value: 5 ns is written as .000000005.
std::string now_rfc3339() {
  const auto now = std::chrono::system_clock::now();
  const auto since = now.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, nanos);
}

// BEGIN DEFERRED, the body, COMMIT; a failure rolls back.
template <class F>
Status in_transaction(LibraryConnection& conn, F&& body) {
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  if (Status done = body(); !done) return done;
  return tx->commit();
}

// One bad row fails the whole read, so the caller never decides from a partial history. The
// statement lives inside the body and is therefore destroyed before the transaction commits.
Result<std::vector<HistoryRow>> read_history(LibraryConnection& conn) {
  std::vector<HistoryRow> rows;
  auto status = in_transaction(conn, [&]() -> Status {
    auto stmt = prepare_statement(conn, kReadHistory);
    if (!stmt) return fail(std::move(stmt.error()));
    while (true) {
      auto more = stmt->step();
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      auto version = col::i64(*stmt, 0);
      if (!version) return fail(std::move(version.error()));
      // Read as 64 bits and checked before narrowing; otherwise 2147483648 would turn into a
      // negative version and be compared with the wrong script.
      if (*version < INT32_MIN || *version > INT32_MAX)
        return fail(fmt::format("history version {} is out of range", *version));
      auto name = col::text(*stmt, 1);
      if (!name) return fail(std::move(name.error()));
      auto applied_on = col::text(*stmt, 2);
      if (!applied_on) return fail(std::move(applied_on.error()));
      if (!is_rfc3339(*applied_on))
        return fail(
            fmt::format("history row {}: applied_on '{}' is not RFC 3339", *version, *applied_on));
      auto checksum_text = col::text(*stmt, 3);
      if (!checksum_text) return fail(std::move(checksum_text.error()));
      std::uint64_t checksum = 0;
      const char* first = checksum_text->data();
      const char* last = first + checksum_text->size();
      auto [end, ec] = std::from_chars(first, last, checksum);
      // from_chars stops at the first character that is not a digit, so "12ab" parses as 12;
      // comparing `end` with `last` refuses such leftovers.
      if (checksum_text->empty() || ec != std::errc() || end != last)
        return fail(fmt::format("history row {}: checksum '{}' is not an unsigned number", *version,
                                *checksum_text));
      rows.push_back({static_cast<std::int32_t>(*version), std::move(*name), checksum});
    }
    return {};
  });
  if (!status) return fail(std::move(status.error()));
  return rows;
}

std::vector<Migration> load_builtin() {
  std::vector<Migration> out;
  for (const auto& script : detail::embedded_scripts()) {
    // Full names are "V{version}__{name}", fixed by the build.
    const auto sep = script.full_name.find("__");
    std::int32_t version = 0;
    // In "V12__add_x" the separator is at 3: the digits are positions 1 and 2, and the name starts
    // at 5. The first "__" splits, so the name may contain another.
    std::from_chars(script.full_name.data() + 1, script.full_name.data() + sep, version);
    out.push_back({version, script.full_name.substr(sep + 2), script.sql});
  }
  std::sort(out.begin(), out.end(),
            [](const Migration& a, const Migration& b) { return a.version < b.version; });
  return out;
}

}  // namespace

// Built and sorted on the first call, then kept until the program ends, so the span stays valid.
std::span<const Migration> builtin_migrations() {
  static const std::vector<Migration> kMigrations = load_builtin();
  return kMigrations;
}

// Hashes the name, a 0xff byte, the version as four bytes with the lowest first, the SQL and
// another 0xff. Version 258 becomes 02 01 00 00. The layout must not change: the results are
// stored in existing libraries, and a different one would make run_migrations refuse them as
// changed.
std::uint64_t migration_checksum(std::int32_t version, std::string_view name,
                                 std::string_view sql) {
  std::string bytes;
  bytes.reserve(name.size() + sql.size() + 6);
  bytes.append(name);
  bytes.push_back('\xff');
  const auto v = static_cast<std::uint32_t>(version);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  bytes.append(sql);
  bytes.push_back('\xff');
  return cv::digest::siphash13(bytes);
}

Status run_migrations(LibraryConnection& conn) {
  return run_migrations(conn, builtin_migrations());
}

Status run_migrations(LibraryConnection& conn, std::span<const Migration> migrations) {
  if (auto s = in_transaction(conn, [&] { return conn.execute_batch(kCreateHistory); }); !s)
    return fail(std::move(s.error()).with_context("creating schema_history"));

  auto history = read_history(conn);
  if (!history) return fail(std::move(history.error()).with_context("reading schema_history"));

  // A sorted copy, so the caller may pass the list in any order.
  std::vector<Migration> builtin(migrations.begin(), migrations.end());
  std::sort(builtin.begin(), builtin.end(),
            [](const Migration& a, const Migration& b) { return a.version < b.version; });

  std::set<std::int32_t> recorded;
  // Stays empty when nothing is recorded, which is different from a recorded version 0.
  std::optional<std::int32_t> current;
  for (const auto& row : *history) {
    auto found = std::find_if(builtin.begin(), builtin.end(),
                              [&](const Migration& m) { return m.version == row.version; });
    if (found == builtin.end())
      return fail(
          fmt::format("migration {} is recorded in the database but unknown to this program",
                      full_name(row.version, row.name)));
    // Even a changed space in an applied script alters its checksum and stops the run, so a schema
    // change belongs in a new script with a higher version.
    if (found->name != row.name ||
        migration_checksum(found->version, found->name, found->sql) != row.checksum)
      return fail(fmt::format("migration {} has changed since it was applied",
                              full_name(row.version, row.name)));
    recorded.insert(row.version);
    current = std::max(current.value_or(row.version), row.version);
  }
  if (!current)
    log::info(kLogTarget, "schema history table is empty, going to apply all migrations");

  // Points into `builtin`, which must not be changed or resized from here on.
  std::vector<const Migration*> pending;
  std::set<std::int32_t> pending_versions;
  for (const auto& m : builtin) {
    if (recorded.contains(m.version)) continue;
    // With 1, 2 and 4 recorded, a script numbered 3 is refused: it would run on a schema that 4
    // has already altered. With an empty history there is no such limit.
    if (current && m.version <= *current)
      return fail(fmt::format("missing migration {}: it is below the current version {}",
                              full_name(m.version, m.name), *current));
    if (!pending_versions.insert(m.version).second)
      return fail(fmt::format("migration version {} appears twice", m.version));
    pending.push_back(&m);
  }
  if (pending.empty()) {
    log::info(kLogTarget, "no migrations to apply");
    return {};
  }

  // Each script has its own transaction. If the third fails, the first two stay applied and
  // recorded, and the next run resumes at the third. A script must not commit or begin a
  // transaction itself, as it already runs inside one.
  for (const Migration* m : pending) {
    log::debug(kLogTarget, "applying migration {}", full_name(m->version, m->name));
    // Script and history row commit together, so a crash cannot leave a script applied
    // without its record (which would make every later open fail).
    const std::string record = fmt::format(
        "INSERT INTO schema_history (version, name, applied_on, checksum) VALUES ({}, '{}', '{}', "
        "'{}')",
        m->version, m->name, now_rfc3339(), migration_checksum(m->version, m->name, m->sql));
    auto applied = in_transaction(conn, [&]() -> Status {
      if (auto s = conn.execute_batch(m->sql); !s) return s;
      return conn.execute_batch(record);
    });
    if (!applied)
      return fail(
          std::move(applied.error())
              .with_context(fmt::format("applying migration {}", full_name(m->version, m->name))));
  }
  return {};
}

}  // namespace cv::core::db
