#pragma once
// The transfer-history queries of the transfer poll and the transfer commands, beyond the
// whole-table read and the plain upsert of soulseek.hpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/sqlite.hpp"

namespace cv::core::db {

// The failure contexts of every read here, the same as fetch_transfers'.
inline constexpr ListContexts kTransferListContexts = {
    "preparing transfer list", "querying transfers", "collecting transfers"};

// The row with that id, or none.
Result<std::optional<TransferRow>> transfer_by_id(LibraryConnection& conn, std::int64_t id);

// The rows stored in one of `states`, newest first (created_at, then id).
Result<std::vector<TransferRow>> transfers_in_states(LibraryConnection& conn,
                                                     std::span<const TransferState> states);

// (filename, state) of every row of one user.
Result<std::vector<std::pair<std::string, TransferState>>> transfer_states_of_user(
    LibraryConnection& conn, std::string_view username);

// Looks rows up by (username, filename) with one compiled statement; use it only while the
// connection's lock is held, and drop it before the lock goes.
class TransferLookup {
 public:
  static Result<TransferLookup> prepare(LibraryConnection& conn);
  Result<std::optional<TransferRow>> find(std::string_view username, std::string_view filename);

 private:
  explicit TransferLookup(Statement stmt) : stmt_(std::move(stmt)) {}
  Statement stmt_;
};

// The poll's write: inserts or refreshes the (username, filename) row like upsert_transfer,
// except that a null local_path keeps the stored one and a row that stays completed keeps
// its stored finished_at. Answers the row with id, local_path and finished_at as stored
// (created_at as given). Same lock rule as TransferLookup. Failures carry "upserting
// transfer".
class TransferWriter {
 public:
  static Result<TransferWriter> prepare(LibraryConnection& conn);
  Result<TransferRow> write(const TransferRow& row);

 private:
  explicit TransferWriter(Statement stmt) : stmt_(std::move(stmt)) {}
  Statement stmt_;
};

// A row the daemon no longer lists: cancelled, speed 0, no error; only while its state is
// still `expected_state`. Answers whether it changed. A failure carries "cancelling transfer".
Result<bool> cancel_vanished_transfer(LibraryConnection& conn, std::int64_t id,
                                      TransferState expected_state);

// A queued or running row whose daemon has gone: failed with `error`, speed 0; only while
// its state is still `expected_state`. Answers whether it changed. A failure carries
// "failing transfer".
Result<bool> fail_interrupted_transfer(LibraryConnection& conn, std::int64_t id,
                                       TransferState expected_state, std::string_view error);

}  // namespace cv::core::db
