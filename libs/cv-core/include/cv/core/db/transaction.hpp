#pragma once
// One transaction on the library connection, rolled back unless committed.

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;

class Transaction {
 public:
  // Deferred takes the write lock at the first write; Immediate takes it at the start, so
  // a read-then-rewrite cannot lose it to another writer halfway.
  enum class Mode { Deferred, Immediate };

  // BEGIN DEFERRED or BEGIN IMMEDIATE; the failure is SQLite's text, without context.
  static Result<Transaction> begin(LibraryConnection& conn, Mode mode = Mode::Deferred);

  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Rolls back when not committed; a failure of the rollback is ignored.
  ~Transaction();

  // COMMIT, once. On failure the transaction stays open and is rolled back when this goes.
  Status commit();

 private:
  explicit Transaction(LibraryConnection& conn) : conn_(&conn) {}
  // Null once committed (or moved from).
  LibraryConnection* conn_;
};

}  // namespace cv::core::db
