/*
 * Compares each file with the row known for its path, and either settles it at once or keeps a row
 * waiting until flush() stores several together. Outcomes gather in done_, while journal_ keeps
 * the memo's old values so that undo() can put them back when the transaction is lost. The caller
 * begins the batch before store(), flushes before the commit, and then calls kept() or undo().
 */
#include "scan_writer.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "cv/base/log.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/scan_writes.hpp"

namespace cv::core::library::scan {

namespace fs = std::filesystem;

WriteBatch::~WriteBatch() {
  if (auto st = commit(); !st)
    log::error(kScannerLogTarget, "committing scan writes failed: {}", st.error().chain());
}

// May be called before every file: an open batch is kept, and one that could not begin is tried
// again.
void WriteBatch::begin() {
  if (open_) return;
  if (auto tx = db::Transaction::begin(conn_)) open_.emplace(std::move(*tx));
}

bool WriteBatch::rolled_back() {
  // SQLite turns autocommit off inside a transaction, so finding it on while open_ is set means
  // the transaction has already ended.
  if (!open_ || !sqlite3_get_autocommit(conn_.handle())) return false;
  open_.reset();
  return true;
}

Status WriteBatch::commit() {
  if (!open_) return {};
  // Taken out first, so that the batch is closed whichever way the commit ends.
  db::Transaction tx = std::move(*open_);
  open_.reset();
  if (sqlite3_get_autocommit(conn_.handle()))
    return fail("the transaction was rolled back before its commit");
  return tx.commit();
}

bool Writer::needs_library(std::size_t i) const {
  const Item& item = items_[i];
  if (item.plan == Plan::Read || item.plan == Plan::Repeat) return true;
  if (item.plan != Plan::Unchanged) return false;
  // While no one else has written, an unchanged file needs a write only where its row is marked
  // unavailable.
  const auto it = loaded_.find(item.text);
  return watch_.foreign() || (it != loaded_.end() && it->second.unavailable);
}

void Writer::store(ImportContext& ctx, std::size_t i) {
  // A repeated path finds the row its first listing stored.
  if (items_[i].plan == Plan::Repeat) flush(ctx);
  auto outcome = stage(ctx, i);
  // An error or a decided outcome is reported now; an empty one means the row is waiting for a
  // flush.
  if (!outcome || *outcome) {
    done_.push_back({i, outcome ? Result<ImportOutcome>(**outcome)
                                : Result<ImportOutcome>(std::unexpected(outcome.error()))});
  }
  if (staged_.size() >= db::TrackUpsert::kMaxRows) flush(ctx);
}

void Writer::flush(ImportContext& ctx) {
  if (staged_.empty()) return;
  // Emptied before the statement runs, so that undo() does not name these files again: their
  // outcomes go to done_ below.
  const std::vector<Staged> staged = std::exchange(staged_, {});
  const std::vector<db::NewTrack> rows = std::exchange(staged_rows_, {});
  const bool in_transaction = !sqlite3_get_autocommit(ctx.conn.handle());
  const bool new_paths =
      !watch_.foreign() && std::all_of(staged.begin(), staged.end(), [](const Staged& s) {
        return s.outcome == ImportOutcome::Added;
      });
  auto ids = detail::store_rows(ctx, rows, new_paths);
  if (ids) {
    for (std::size_t k = 0; k < staged.size(); ++k) finish(ctx, staged[k], rows[k], (*ids)[k]);
    return;
  }
  // Rows tried again outside the rolled-back transaction would be committed alone.
  const bool rolled_back = in_transaction && sqlite3_get_autocommit(ctx.conn.handle());
  if (rows.size() == 1 || rolled_back) {
    for (const auto& s : staged) done_.push_back({s.item, std::unexpected(ids.error())});
    return;
  }
  for (std::size_t k = 0; k < staged.size(); ++k) {
    auto id = detail::store_rows(ctx, std::span<const db::NewTrack>(&rows[k], 1));
    if (!id)
      done_.push_back({staged[k].item, std::unexpected(std::move(id.error()))});
    else
      finish(ctx, staged[k], rows[k], id->front());
  }
}

std::vector<std::size_t> Writer::undo() {
  // Newest first, so that a path changed twice ends at its oldest value: with the entries none and
  // then K1, K1 is put back first and the path then erased.
  for (auto it = journal_.rbegin(); it != journal_.rend(); ++it) {
    if (it->second)
      live_.files[it->first] = *it->second;
    else
      live_.files.erase(it->first);
  }
  journal_.clear();
  live_.artists.clear();
  live_.album_titles.clear();
  std::vector<std::size_t> waiting;
  for (const auto& s : staged_) waiting.push_back(s.item);
  staged_.clear();
  staged_rows_.clear();
  return waiting;
}

Result<std::optional<ImportOutcome>> Writer::stage(ImportContext& ctx, std::size_t i) {
  using Decided = std::optional<ImportOutcome>;
  Item& item = items_[i];
  if (item.stat_from_read && item.read && *item.read) item.st = (*item.read)->st;
  if (watch_.foreign()) {
    // Another writer may have moved or rewritten the file since it was looked at.
    auto again = stat_file(files_[i]);
    if (!again) return fail(std::move(again.error()));
    // A changed size or mtime makes the tags read earlier stale, so they are dropped here and read
    // again below.
    if (again->size != item.st.size || again->mtime != item.st.mtime) item.read.reset();
    item.st = *again;
  }
  // Another writer may have stored any path since the start.
  const bool fresh = item.stat_from_read && !repeats_ && !watch_.foreign();
  // A fresh path gets an empty answer without a look-up, which makes its outcome Added further
  // down.
  auto known = fresh ? Result<std::optional<ScanMemo::Known>>() : lookup(ctx.conn, item.text);
  if (!known) return fail(std::move(known.error()));
  // With the same size and mtime the stored row stands. A row with size 500 for a file now of 600
  // fails this test, and the file goes on to be stored as Updated.
  if (*known && (*known)->size == item.st.size && (*known)->mtime == item.st.mtime) {
    item.read.reset();
    if ((*known)->unavailable) {
      if (auto st = db::mark_track_available(ctx.conn, (*known)->id); !st)
        return fail(std::move(st.error()));
      // Journaled before the memo changes, since remember() copies the value held at that moment.
      remember(item.text);
      ScanMemo::Known k = **known;
      k.unavailable = false;
      live_.files[item.text] = k;
    }
    return Decided(ImportOutcome::Unchanged);
  }
  // A repeated path, or a file another writer changed: read here.
  if (!item.read) item.read = detail::read_for_import(art_dir_, files_[i], &covers_);
  Result<detail::ReadFile> read = std::move(*item.read);
  item.read.reset();
  if (!read) return fail(std::move(read.error()));
  if (item.stat_from_read) item.st = read->st;
  if (!fresh) remember(item.text);
  staged_rows_.push_back(detail::row_for_read_file(item.text, std::move(*read), item.st));
  staged_.push_back(
      {i, item.st, known->has_value() ? ImportOutcome::Updated : ImportOutcome::Added, !fresh});
  return Decided();
}

// The row is stored by now, but a failure in the steps after it still makes the file count as
// failed.
void Writer::finish(ImportContext& ctx, const Staged& s, const db::NewTrack& row, std::int64_t id) {
  if (auto ok = detail::after_store(ctx, row, id, s.st, s.remembered); !ok)
    done_.push_back({s.item, std::unexpected(std::move(ok.error()))});
  else
    done_.push_back({s.item, s.outcome});
}

Result<std::optional<ScanMemo::Known>> Writer::lookup(db::LibraryConnection& conn,
                                                      const std::string& text) {
  using K = std::optional<ScanMemo::Known>;
  if (watch_.foreign()) {
    auto row = db::scan_row_at(conn, text);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return K();
    return K(ScanMemo::Known{(*row)->id, (*row)->file_size, (*row)->mtime, (*row)->unavailable});
  }
  // What this scan stored is newer than what was loaded at the start, so it is asked first.
  if (auto it = live_.files.find(text); it != live_.files.end()) return K(it->second);
  if (auto it = loaded_.find(text); it != loaded_.end()) return K(it->second);
  return K();
}

void Writer::remember(const std::string& text) {
  // An empty value records that the memo had no entry, which undo() answers by erasing the path.
  const auto it = live_.files.find(text);
  journal_.emplace_back(text, it == live_.files.end() ? std::nullopt : std::optional(it->second));
}

}  // namespace cv::core::library::scan
