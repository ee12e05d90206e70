#pragma once
// The storing of the files, on the scan's own thread, a step at a time, and the transaction
// a step's writes share.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/transaction.hpp"
#include "cv/core/library/import.hpp"
#include "import_steps.hpp"
#include "scan_library.hpp"
#include "scan_plan.hpp"

namespace cv::core::library::scan {

// Groups writes into one transaction, committed whole; also before a failure. A batch
// that cannot begin leaves the writes to autocommit.
class WriteBatch {
 public:
  explicit WriteBatch(db::LibraryConnection& conn) : conn_(conn) {}
  ~WriteBatch();
  void begin();
  // Whether SQLite has rolled the open batch back by itself, as after a full disk; the batch
  // is then closed and its writes are gone.
  bool rolled_back();
  // A failed commit is rolled back: none of the batch's writes stay.
  Status commit();

 private:
  db::LibraryConnection& conn_;
  std::optional<db::Transaction> open_;
};

// Stores the files, on the scan's own thread, a step at a time. Between steps others may
// write: the stored rows it compares with are then read again, not taken from memory.
// Changed files wait as rows until a flush stores several in one statement; every outcome,
// at once or at the flush, goes to take_done().
class Writer {
 public:
  struct Done {
    std::size_t item;
    Result<ImportOutcome> outcome;
  };

  Writer(std::span<const std::filesystem::path> files, std::vector<Item>& items,
         const std::unordered_map<std::string, ScanMemo::Known>& loaded, ScanMemo& live,
         const WriteWatch& watch, const std::filesystem::path& art_dir,
         detail::SharedCovers& covers)
      : files_(files),
        items_(items),
        loaded_(loaded),
        live_(live),
        watch_(watch),
        art_dir_(art_dir),
        covers_(covers),
        repeats_(std::any_of(items.begin(), items.end(),
                             [](const Item& item) { return item.plan == Plan::Repeat; })) {}

  // Whether the file needs the library at all.
  bool needs_library(std::size_t i) const;

  void store(ImportContext& ctx, std::size_t i);

  // Stores the rows waiting; a failed statement is tried again row by row, so that only
  // the files whose rows fail count as failed.
  void flush(ImportContext& ctx);

  std::vector<Done> take_done() { return std::exchange(done_, {}); }

  // After a commit: the step's writes are kept.
  void kept() { journal_.clear(); }
  // After a rollback: what the step stored is gone, and the names it added may be. Answers
  // the files whose rows were still waiting: they belonged to the lost step.
  std::vector<std::size_t> undo();

 private:
  // A row waiting in staged_rows_, at the same place.
  struct Staged {
    std::size_t item;
    FileStat st;
    ImportOutcome outcome;
    bool remembered;  // whether the memo learns of its row
  };

  // The outcome decided at once, or none for a row now waiting.
  Result<std::optional<ImportOutcome>> stage(ImportContext& ctx, std::size_t i);
  void finish(ImportContext& ctx, const Staged& s, const db::NewTrack& row, std::int64_t id);
  Result<std::optional<ScanMemo::Known>> lookup(db::LibraryConnection& conn,
                                                const std::string& text);
  void remember(const std::string& text);

  std::span<const std::filesystem::path> files_;
  std::vector<Item>& items_;
  const std::unordered_map<std::string, ScanMemo::Known>& loaded_;
  ScanMemo& live_;  // the rows this scan stored, the names known, the upsert
  const WriteWatch& watch_;
  const std::filesystem::path& art_dir_;
  detail::SharedCovers& covers_;
  // Whether any path is listed twice. Where none is, a path no row held at the start is
  // looked up nowhere and its row not remembered: only its own second listing could ask.
  const bool repeats_;
  std::vector<std::pair<std::string, std::optional<ScanMemo::Known>>> journal_;
  std::vector<Staged> staged_;
  std::vector<db::NewTrack> staged_rows_;
  std::vector<Done> done_;
};

}  // namespace cv::core::library::scan
