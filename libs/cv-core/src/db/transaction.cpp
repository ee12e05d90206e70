#include "cv/core/db/transaction.hpp"

#include <sqlite3.h>

#include "cv/core/db/connection.hpp"

namespace cv::core::db {

Result<Transaction> Transaction::begin(LibraryConnection& conn, Mode mode) {
  auto begun = conn.execute_batch(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!begun) return fail(std::move(begun.error()));
  return Transaction(conn);
}

Transaction::~Transaction() {
  // After some errors SQLite has rolled back already; then there is nothing to undo.
  if (conn_ != nullptr && sqlite3_get_autocommit(conn_->handle()) == 0)
    (void)conn_->execute_batch("ROLLBACK");
}

Status Transaction::commit() {
  if (auto done = conn_->execute_batch("COMMIT"); !done) return done;
  conn_ = nullptr;
  return {};
}

}  // namespace cv::core::db
