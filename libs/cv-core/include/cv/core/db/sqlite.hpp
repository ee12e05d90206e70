#pragma once
// Our one thin layer over SQLite: RAII statements, positional binding and strict
// column reads. Every database failure becomes a cv::Error carrying SQLite's message.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cv/base/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace cv::core::db {

class LibraryConnection;
namespace detail {
class StatementCache;
struct CachedEntry;
}  // namespace detail

// A value bound to a positional parameter. Texts are copied by SQLite at binding.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string_view>;

inline SqlValue sql_text(std::string_view text) {
  return SqlValue(text);
}
inline SqlValue sql_int(std::int64_t v) {
  return SqlValue(v);
}
inline SqlValue sql_opt_text(const std::optional<std::string>& v) {
  return v ? SqlValue(std::string_view(*v)) : SqlValue();
}
template <class T>
requires std::is_integral_v<T> SqlValue sql_opt_int(const std::optional<T>& v) {
  return v ? SqlValue(static_cast<std::int64_t>(*v)) : SqlValue();
}
inline SqlValue sql_opt_real(const std::optional<double>& v) {
  return v ? SqlValue(*v) : SqlValue();
}

// One prepared statement; finalized when it goes (a failure at that point is ignored).
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* handle() const { return stmt_; }
  int parameter_count() const;
  int column_count() const;
  std::string_view column_name(int index) const;
  // First column of that name (ASCII case ignored), as SQLite names result columns.
  std::optional<int> column_index(std::string_view name) const;
  // The statement's SQL text as prepared.
  std::string sql() const;

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Rewinds the statement and clears its bindings, for running it again.
  void reset();

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Compiles exactly one statement; a second statement in the text is an error.
Result<Statement> prepare_statement(LibraryConnection& conn, std::string_view sql);
// A statement lent by the connection's cache for one use. When the loan ends it is rewound,
// its bindings cleared, and kept for the next call of the same text: a fixed query is
// compiled once per connection, not once per call.
class CachedStatement {
 public:
  CachedStatement(detail::StatementCache* cache, detail::CachedEntry* entry, Statement stmt);
  ~CachedStatement();
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;

  Statement& operator*() { return stmt_; }
  Statement* operator->() { return &stmt_; }

 private:
  detail::StatementCache* cache_;
  detail::CachedEntry* entry_;
  Statement stmt_;
};

// As prepare_statement, the statement taken from and given back to the connection's cache.
// For fixed texts: a text built per call would only push the others out. A text that names
// the index it reads (INDEXED BY) is compiled without the names where an index is missing.
Result<CachedStatement> prepare_cached(LibraryConnection& conn, std::string_view sql);

// Binds ?1..?n in order; the number of values must equal the parameter count.
Status bind_parameters(Statement& stmt, std::span<const SqlValue> values);
// The texts bound where they lie, not copied: they must outlive the statement's run, up to
// its reset (which clears the bindings).
Status bind_parameters_in_place(Statement& stmt, std::span<const SqlValue> values);
inline Status bind_parameters(Statement& stmt, std::initializer_list<SqlValue> values) {
  return bind_parameters(stmt, std::span<const SqlValue>(values.begin(), values.size()));
}
// Runs a bound statement to its end; a statement that yields a row is an error.
Result<std::uint64_t> execute_prepared(Statement& stmt);

// Strict column reads of the current row. A NULL where a value is needed, another
// storage class or an integer out of the field's range is an error. A text that is not
// valid UTF-8 is read with each invalid sequence replaced by U+FFFD.
namespace col {
Result<std::string> text(const Statement& s, int i);
// As text, without the copy: valid until the statement steps again. A text that needs
// replacements is made in `spare`, and then valid while `spare` is unchanged.
Result<std::string_view> text_view(const Statement& s, int i, std::string& spare);
Result<std::optional<std::string>> opt_text(const Statement& s, int i);
Result<std::int64_t> i64(const Statement& s, int i);
Result<std::optional<std::int64_t>> opt_i64(const Statement& s, int i);
Result<std::uint32_t> u32(const Statement& s, int i);
Result<std::optional<std::uint32_t>> opt_u32(const Statement& s, int i);
Result<std::uint16_t> u16(const Statement& s, int i);
Result<std::optional<std::uint16_t>> opt_u16(const Statement& s, int i);
// REAL or INTEGER (converted); NULL gives no value.
Result<std::optional<double>> opt_f64(const Statement& s, int i);
// Any non-zero integer is true.
Result<bool> flag(const Statement& s, int i);
// The index of a named column, or an error naming it.
Result<int> index(const Statement& s, std::string_view name);
}  // namespace col

// The contexts of a list query: compiling, binding, stepping or reading a row.
// Empty texts add no context.
struct ListContexts {
  std::string_view prepare;
  std::string_view bind;
  std::string_view rows;
};

// Prepares (or takes from the cache), binds and reads every row with `read(stmt)` -> Result<T>,
// each failure under its own context. `setup(stmt)` runs once after binding (e.g. to look columns
// up).
template <class T, class Read>
Result<std::vector<T>> query_list(LibraryConnection& conn, std::string_view sql,
                                  std::span<const SqlValue> params, const ListContexts& ctx,
                                  Read&& read) {
  // An empty context passes the database error on as it is.
  auto wrap = [](Error&& e, std::string_view context) {
    if (!context.empty()) e.context(std::string(context));
    return std::unexpected(std::move(e));
  };
  auto cached = prepare_cached(conn, sql);
  if (!cached) return wrap(std::move(cached.error()), ctx.prepare);
  Statement& stmt = **cached;
  if (auto bound = bind_parameters(stmt, params); !bound)
    return wrap(std::move(bound.error()), ctx.bind);
  std::vector<T> out;
  while (true) {
    auto more = stmt.step();
    if (!more) return wrap(std::move(more.error()), ctx.rows);
    if (!*more) break;
    Result<T> row = read(stmt);
    if (!row) return wrap(std::move(row.error()), ctx.rows);
    out.push_back(std::move(*row));
  }
  return out;
}

// Prepares, binds and runs one statement that yields no rows, every failure under one
// context. Answers the number of changed rows.
Result<std::uint64_t> execute(LibraryConnection& conn, std::string_view sql,
                              std::span<const SqlValue> params, std::string_view context);
inline Result<std::uint64_t> execute(LibraryConnection& conn, std::string_view sql,
                                     std::initializer_list<SqlValue> params,
                                     std::string_view context) {
  return execute(conn, sql, std::span<const SqlValue>(params.begin(), params.size()), context);
}

}  // namespace cv::core::db
