/*
 * Wraps SQLite's C interface in owning statements and Result values. A statement is compiled by
 * prepare_statement, or borrowed through prepare_cached; then its parameters are bound, it is
 * stepped until step answers false, and the `col` functions read the current row with strict type
 * checks. A borrowed statement returns to the connection's cache when its CachedStatement is
 * destroyed. The cache keeps idle statements per SQL text, counts those lent out, and drops the
 * idle ones when the schema version changes.
 */
#include "cv/core/db/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <limits>
#include <optional>
#include <string>

#include "cv/base/json_writer.hpp"
#include "cv/core/db/connection.hpp"
#include "sqlite_error.hpp"
#include "statement_cache.hpp"

namespace cv::core::db {

using detail::sqlite_error;

namespace {

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

Error column_error(const Statement& s, int i, std::string_view what) {
  return Error(fmt::format("column {} ({}): {}", i, s.column_name(i), what));
}

// Asks for the storage class of the current row, which SQLite defines only before a conversion of
// the value. Callers therefore use it before reading the value, or when the value was NULL.
Error type_error(const Statement& s, int i, const char* expected) {
  return column_error(s, i,
                      fmt::format("expected {}, found {}", expected,
                                  type_name(sqlite3_column_type(s.handle(), i))));
}

// NULL gives none, and a value that does not fit fails instead of wrapping: 70000 read as 16 bits
// is an error, not 4464. A REAL is refused even when it is whole.
template <class T>
Result<std::optional<T>> opt_int_in_range(const Statement& s, int i) {
  const int type = sqlite3_column_type(s.handle(), i);
  if (type == SQLITE_NULL) return std::optional<T>();
  if (type != SQLITE_INTEGER) return fail(type_error(s, i, "INTEGER"));
  const sqlite3_int64 v = sqlite3_column_int64(s.handle(), i);
  // For an unsigned 64-bit type the maximum would turn into -1 when cast, and the test below would
  // reject every value.
  static_assert(sizeof(T) < 8 || std::is_signed_v<T>, "the range must fit in 64 signed bits");
  if (v < static_cast<sqlite3_int64>(std::numeric_limits<T>::min()) ||
      v > static_cast<sqlite3_int64>(std::numeric_limits<T>::max()))
    return fail(column_error(s, i, fmt::format("value {} out of range", v)));
  return std::optional<T>(static_cast<T>(v));
}

// Passes an error through and turns NULL into one, such as "expected TEXT, found NULL".
template <class T>
Result<T> required(Result<std::optional<T>>&& r, const Statement& s, int i, const char* expected) {
  if (!r) return fail(std::move(r.error()));
  if (!*r) return fail(type_error(s, i, expected));
  return std::move(**r);
}

}  // namespace

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// Each handle has one owner. The one held is finalized first, and the source is left null so that
// its destructor does nothing. The self check keeps a statement from finalizing the handle it is
// about to keep.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

// SQLite answers the highest parameter number, so a `?1` used twice counts once.
int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(stmt_);
}
int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

// The view points into memory owned by the statement and must not outlive it.
std::string_view Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

// With duplicate names, as in a join, the leftmost column wins.
std::optional<int> Statement::column_index(std::string_view name) const {
  const int n = column_count();
  for (int i = 0; i < n; ++i)
    if (ascii_iequal(column_name(i), name)) return i;
  return std::nullopt;
}

std::string Statement::sql() const {
  const char* text = sqlite3_sql(stmt_);
  return text != nullptr ? std::string(text) : std::string();
}

Result<bool> Statement::step() {
  // sqlite_error falls back on errno for I/O failures; a value left by an earlier call would name
  // the wrong cause.
  errno = 0;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error(sqlite3_db_handle(stmt_), rc, errno));
}

// sqlite3_reset keeps the bindings, so they are cleared separately; otherwise the next user could
// inherit values, or pointers bound in place. The code sqlite3_reset returns only repeats a
// failure that step already reported.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Result<Statement> prepare_statement(LibraryConnection& conn, std::string_view sql) {
  // The length is passed to SQLite as an int, so the text need not end in a NUL.
  if (sql.size() > static_cast<size_t>(INT_MAX)) return fail("SQL text too long");
  sqlite3* db = conn.handle();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) return fail(sqlite_error(db, rc));
  Statement stmt(raw);
  // SQLite reports success with a null handle for text that is empty or only a comment.
  if (raw == nullptr) return fail("SQL text holds no statement");
  const size_t used = static_cast<size_t>(tail - sql.data());
  // For "SELECT 1; SELECT 2" the first statement uses 9 of 18 bytes, and the rest compiles to a
  // second statement, so the text is refused. A trailing newline compiles to nothing and passes.
  if (used < sql.size()) {
    // Only white space, comments or semicolons may follow the first statement.
    sqlite3_stmt* next = nullptr;
    const int rc2 =
        sqlite3_prepare_v2(db, tail, static_cast<int>(sql.size() - used), &next, nullptr);
    if (next != nullptr) sqlite3_finalize(next);
    if (rc2 != SQLITE_OK || next != nullptr) return fail("multiple statements provided");
  }
  return stmt;
}

namespace detail {

// Finds or makes the entry for a text and moves an idle statement into `stmt` if there is one;
// otherwise `stmt` stays as it was and the caller compiles. The lent count is left to the caller.
CachedEntry& StatementCache::take(std::string_view sql, Statement& stmt) {
  auto it = entries_.find(sql);
  if (it == entries_.end()) {
    // Entries with a statement lent out are spared, since a CachedStatement still points to them.
    // The map can therefore grow past the limit while all are in use.
    if (entries_.size() >= kMaxTexts)
      std::erase_if(entries_, [](const auto& e) { return e.second.lent == 0; });
    it = entries_.emplace(std::string(sql), CachedEntry{}).first;
  }
  CachedEntry& entry = it->second;
  if (!entry.idle.empty()) {
    stmt = std::move(entry.idle.back());
    entry.idle.pop_back();
  }
  return entry;
}

// Runs before each lookup. If the version cannot be read it stays -1, which never counts as
// unchanged, so the idle statements are dropped each time rather than trusted.
void StatementCache::check_schema(LibraryConnection& conn) {
  std::int64_t version = -1;
  if (version_.handle() == nullptr) {
    if (auto made = prepare_statement(conn, "PRAGMA schema_version")) version_ = std::move(*made);
  }
  if (version_.handle() != nullptr) {
    if (sqlite3_step(version_.handle()) == SQLITE_ROW)
      version = sqlite3_column_int64(version_.handle(), 0);
    // Reset at once, so that this small query does not keep a read transaction open.
    sqlite3_reset(version_.handle());
  }
  if (version != -1 && version == seen_version_) return;
  for (auto& [sql, entry] : entries_) entry.idle.clear();
  seen_version_ = version;
}

// The entry is still in the map, because its lent count was above zero until now. A statement not
// kept is finalized when the parameter goes out of scope.
void StatementCache::give_back(CachedEntry& entry, Statement stmt) {
  --entry.lent;
  // Rewound at once: a statement left mid-list would hold the read snapshot open.
  stmt.reset();
  // More than a few at once only comes from deep nesting; those are not kept.
  if (entry.idle.size() < 4) entry.idle.push_back(std::move(stmt));
}

}  // namespace detail

CachedStatement::CachedStatement(detail::StatementCache* cache, detail::CachedEntry* entry,
                                 Statement stmt)
    : cache_(cache), entry_(entry), stmt_(std::move(stmt)) {}

// A null `cache_` marks the source as having nothing to return; otherwise both destructors would
// lower the lent count.
CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)),
      entry_(other.entry_),
      stmt_(std::move(other.stmt_)) {}

CachedStatement::~CachedStatement() {
  // The cache must still exist here, so a CachedStatement may not outlive its connection.
  if (cache_ != nullptr) cache_->give_back(*entry_, std::move(stmt_));
}

namespace {

// The text without its INDEXED BY choices when compiling it failed for a missing index, else
// none.
std::optional<std::string> without_index_choices(LibraryConnection& conn, std::string_view sql) {
  constexpr std::string_view kChoice = " INDEXED BY ";
  // The message belongs to the connection's latest call, so this must run right after the failed
  // compile.
  if (!std::string_view(sqlite3_errmsg(conn.handle())).starts_with("no such index:") ||
      sql.find(kChoice) == std::string_view::npos)
    return std::nullopt;
  std::string plain;
  // Copies the text up to each choice and skips the index name: "FROM t INDEXED BY a WHERE x"
  // becomes "FROM t WHERE x". The space after the name stays and keeps the words apart. On the
  // last round `choice` is npos, and substr cuts the oversized count to the end of the text.
  for (size_t at = 0;;) {
    const size_t choice = sql.find(kChoice, at);
    plain += sql.substr(at, choice - at);
    if (choice == std::string_view::npos) return plain;
    at = choice + kChoice.size();
    while (at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[at])) || sql[at] == '_'))
      ++at;
  }
}

}  // namespace

// A retry without index names is cached under the shortened text. That text has no choice left to
// remove, so a second failure is returned as an error.
Result<CachedStatement> prepare_cached(LibraryConnection& conn, std::string_view sql) {
  detail::StatementCache& cache = conn.statement_cache();
  cache.check_schema(conn);
  Statement stmt;
  detail::CachedEntry& entry = cache.take(sql, stmt);
  if (stmt.handle() == nullptr) {
    auto made = prepare_statement(conn, sql);
    if (!made) {
      // A statement that names the index it reads compiles without the names where an index
      // is missing (they are made at open, best effort): the same answer, in a plan the
      // planner chooses.
      if (auto plain = without_index_choices(conn, sql)) return prepare_cached(conn, *plain);
      return fail(std::move(made.error()));
    }
    stmt = std::move(*made);
  }
  // Counted only once a statement exists; a failed compile leaves the entry at zero, free to be
  // evicted.
  ++entry.lent;
  return CachedStatement(&cache, &entry, std::move(stmt));
}

namespace {

Status bind_all(Statement& stmt, std::span<const SqlValue> values, sqlite3_destructor_type copy) {
  const int expected = stmt.parameter_count();
  // SQLite treats a parameter that was never bound as NULL and would run the statement anyway, so
  // a mismatch is caught here.
  if (static_cast<size_t>(expected) != values.size())
    return fail(fmt::format("wrong number of parameters: the statement has {}, {} given", expected,
                            values.size()));
  sqlite3_stmt* s = stmt.handle();
  for (size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1.
    const int at = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    const SqlValue& v = values[i];
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(s, at);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(s, at, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(s, at, *d);
    } else {
      const auto text = std::get<std::string_view>(v);
      // A view whose data() is null binds NULL, not an empty text.
      rc = sqlite3_bind_text64(s, at, text.data(), text.size(), copy, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return fail(sqlite_error(sqlite3_db_handle(s), rc));
  }
  return {};
}

}  // namespace

// SQLite copies the texts, so they may go away as soon as this returns.
Status bind_parameters(Statement& stmt, std::span<const SqlValue> values) {
  return bind_all(stmt, values, SQLITE_TRANSIENT);
}

// Saves the copy, but SQLite keeps the pointers: the texts must stay alive and unchanged until the
// statement is reset or bound anew.
Status bind_parameters_in_place(Statement& stmt, std::span<const SqlValue> values) {
  return bind_all(stmt, values, SQLITE_STATIC);
}

// The count is that of the latest INSERT, UPDATE or DELETE on the connection; a statement such as
// CREATE TABLE leaves the earlier count standing. A statement with RETURNING yields a row and does
// not fit here, which is why upsert_transfer steps its own.
Result<std::uint64_t> execute_prepared(Statement& stmt) {
  auto more = stmt.step();
  if (!more) return fail(std::move(more.error()));
  if (*more) return fail("execute returned results: use a query for statements that yield rows");
  return static_cast<std::uint64_t>(sqlite3_changes64(sqlite3_db_handle(stmt.handle())));
}

// Compiles the text on each call, without the cache.
Result<std::uint64_t> execute(LibraryConnection& conn, std::string_view sql,
                              std::span<const SqlValue> params, std::string_view context) {
  auto stmt = prepare_statement(conn, sql);
  if (!stmt) return fail(std::move(stmt.error()).with_context(std::string(context)));
  if (auto bound = bind_parameters(*stmt, params); !bound)
    return fail(std::move(bound.error()).with_context(std::string(context)));
  return with_context(execute_prepared(*stmt), context);
}

namespace col {

namespace {
// The stored bytes, or none for NULL; any other storage class fails.
Result<std::optional<std::string_view>> opt_stored_text(const Statement& s, int i) {
  const int type = sqlite3_column_type(s.handle(), i);
  if (type == SQLITE_NULL) return std::optional<std::string_view>();
  if (type != SQLITE_TEXT) return fail(type_error(s, i, "TEXT"));
  // The text is fetched before its length, the order SQLite asks for, so that the length describes
  // the form returned. Taking the length from SQLite also keeps any NUL bytes inside the text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), i));
  const int n = sqlite3_column_bytes(s.handle(), i);
  return std::optional<std::string_view>(
      std::string_view(p != nullptr ? p : "", static_cast<size_t>(n)));
}

// A library another program wrote may hold any bytes in a text: the row is still read, its
// invalid sequences shown as U+FFFD, rather than failing every list it is in.
Result<std::optional<std::string_view>> opt_text_view(const Statement& s, int i,
                                                      std::string& spare) {
  auto stored = opt_stored_text(s, i);
  // An error, NULL and valid text all return here without a copy; `spare` is written only for text
  // that had to be repaired.
  if (!stored || !*stored || json::is_valid_utf8(**stored)) return stored;
  spare = json::sanitize_utf8(**stored);
  return std::optional<std::string_view>(spare);
}
}  // namespace

Result<std::optional<std::string>> opt_text(const Statement& s, int i) {
  auto stored = opt_stored_text(s, i);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return std::optional<std::string>();
  if (!json::is_valid_utf8(**stored))
    return std::optional<std::string>(json::sanitize_utf8(**stored));
  return std::optional<std::string>(std::string(**stored));
}

Result<std::string> text(const Statement& s, int i) {
  return required(opt_text(s, i), s, i, "TEXT");
}

// The view lasts until the statement is stepped, reset or finalized. It may instead point into
// `spare`, which must then stay alive and unchanged.
Result<std::string_view> text_view(const Statement& s, int i, std::string& spare) {
  return required(opt_text_view(s, i, spare), s, i, "TEXT");
}

Result<std::optional<std::int64_t>> opt_i64(const Statement& s, int i) {
  return opt_int_in_range<std::int64_t>(s, i);
}
Result<std::int64_t> i64(const Statement& s, int i) {
  return required(opt_i64(s, i), s, i, "INTEGER");
}
// A stored -1 is an error here, not 4294967295.
Result<std::optional<std::uint32_t>> opt_u32(const Statement& s, int i) {
  return opt_int_in_range<std::uint32_t>(s, i);
}
Result<std::uint32_t> u32(const Statement& s, int i) {
  return required(opt_u32(s, i), s, i, "INTEGER");
}
Result<std::optional<std::uint16_t>> opt_u16(const Statement& s, int i) {
  return opt_int_in_range<std::uint16_t>(s, i);
}
Result<std::uint16_t> u16(const Statement& s, int i) {
  return required(opt_u16(s, i), s, i, "INTEGER");
}

// Whole numbers stored as INTEGER are accepted too; beyond 2^53 the conversion may round.
Result<std::optional<double>> opt_f64(const Statement& s, int i) {
  const int type = sqlite3_column_type(s.handle(), i);
  if (type == SQLITE_NULL) return std::optional<double>();
  if (type == SQLITE_FLOAT) return std::optional<double>(sqlite3_column_double(s.handle(), i));
  if (type == SQLITE_INTEGER)
    return std::optional<double>(static_cast<double>(sqlite3_column_int64(s.handle(), i)));
  return fail(type_error(s, i, "REAL"));
}

// Any non-zero integer is true; NULL is an error, not false.
Result<bool> flag(const Statement& s, int i) {
  auto v = i64(s, i);
  if (!v) return fail(std::move(v.error()));
  return *v != 0;
}

// Gives the position the readers above expect. A missing column is an error, so it cannot pass for
// a NULL value.
Result<int> index(const Statement& s, std::string_view name) {
  if (auto i = s.column_index(name)) return *i;
  return fail(fmt::format("no column named {}", name));
}

}  // namespace col

}  // namespace cv::core::db
