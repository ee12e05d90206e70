#pragma once
// What the library scan reads and writes, a bounded step at a time: rows by id in slices,
// and the indexes set aside for a large batch.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;

// What the scan compares a file with, and what its clean-up needs.
struct ScanRow {
  std::int64_t id = 0;
  std::string path;
  std::uint64_t file_size = 0;
  std::int64_t mtime = 0;
  bool unavailable = false;
  std::optional<std::string> device_id;
};

// At most `limit` rows with an id above `after`, by id.
Result<std::vector<ScanRow>> scan_rows_after(LibraryConnection& conn, std::int64_t after,
                                             std::int64_t limit);
// The row at the path, if any.
Result<std::optional<ScanRow>> scan_row_at(LibraryConnection& conn, std::string_view path);

// The names of "artists" or the titles of "albums" with ids above `after`, by id; `last` is
// set to the last id read.
Result<std::vector<std::string>> names_after(LibraryConnection& conn, std::string_view table,
                                             std::int64_t after, std::int64_t limit,
                                             std::int64_t* last);

Status mark_track_available(LibraryConnection& conn, std::int64_t id);
// Only while the row still holds that path: it may have moved since it was read. Whether
// a row changed.
Result<bool> delete_track_at(LibraryConnection& conn, std::int64_t id, std::string_view path);
Result<bool> mark_track_unavailable_at(LibraryConnection& conn, std::int64_t id,
                                       std::string_view path);

// Where the library's writes stand: rows changed on this connection and commits by others.
// Two looks differ when anyone wrote in between.
struct WriteMark {
  std::int64_t changes = 0;
  std::int64_t data_version = 0;
  bool operator==(const WriteMark&) const = default;
};
Result<WriteMark> write_mark(LibraryConnection& conn);

struct IndexDefinition {
  std::string name;
  std::string sql;
};

// The performance indexes present, each with the statement that made it.
Result<std::vector<IndexDefinition>> present_performance_indexes(LibraryConnection& conn);
// All of them go in one transaction, or none.
Status drop_indexes(LibraryConnection& conn, std::span<const IndexDefinition> indexes);
Status make_index(LibraryConnection& conn, const IndexDefinition& index);

// The full-text index follows the tracks through triggers, row by row, which costs a large
// batch of stores more than all else it writes. The batch sets the triggers aside and the
// index is made again once after it. Committed before the batch's first row, so a library
// left without them (a crash in between) is caught up at its next open.
Status defer_search_index(LibraryConnection& conn);
// Makes the index again and brings back the triggers, in one transaction, when any is
// missing; otherwise does nothing.
Status catch_up_search_index(LibraryConnection& conn);

// A large batch's writes on this connection, for as long as it lives: the write-ahead log
// synced at checkpoints rather than at every commit (a crash may lose the last commits, never
// the database's consistency), no checkpoint of its own after a commit (the log is copied
// into the database once, after the batch: checkpoint_after_batch), and each statement's
// undo journal held in memory rather than in a file of its own. For the indexes made again
// after it, the page cache is also held small: SQLite sizes a sort's runs by it, so an
// index's entries are sorted in runs that fit the processor's caches and then merged, which
// costs a large library a third less than one sort over them all (the table comes through the
// memory map, the batch's rows copied into the database first); and the runs go to temporary
// files, so that worker threads sort them while the table is read. All go back to what they
// were.
class BatchSettings {
 public:
  enum class Work { Rows, Indexes };
  explicit BatchSettings(LibraryConnection& conn, Work work = Work::Rows);
  ~BatchSettings();
  BatchSettings(const BatchSettings&) = delete;
  BatchSettings& operator=(const BatchSettings&) = delete;

 private:
  // Sets the pragma to `value` where its present value `differs`, keeping that one.
  void change(std::string_view name, const std::function<bool(std::int64_t)>& differs,
              std::int64_t value);
  LibraryConnection& conn_;
  std::vector<std::pair<std::string_view, std::int64_t>> saved_;
};

// Copies the batch's write-ahead log into the database, without waiting for readers.
Status checkpoint_after_batch(LibraryConnection& conn);

}  // namespace cv::core::db
