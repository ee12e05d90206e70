#include "cv/core/library/scanner.hpp"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>

#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/import.hpp"
#include "file_stat.hpp"

namespace cv::core::library {

namespace fs = std::filesystem;

std::string_view phase_name(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::Collecting:
      return "collecting";
    case ScanPhase::Scanning:
      return "scanning";
    case ScanPhase::Cleanup:
      return "cleanup";
    case ScanPhase::Done:
      return "done";
  }
  return "done";
}

void write_scan_progress_json(json::Writer& w, const ScanProgress& p) {
  w.begin_object();
  w.field("phase", phase_name(p.phase));
  w.field("processed", p.processed);
  w.field("total", p.total);
  w.field("added", p.added);
  w.field("updated", p.updated);
  w.field("errors", p.errors);
  w.end_object();
}

void write_scan_summary_json(json::Writer& w, const ScanSummary& s) {
  w.begin_object();
  w.field("added", s.added);
  w.field("updated", s.updated);
  w.field("unchanged", s.unchanged);
  w.field("removed", s.removed);
  w.field("errors", s.errors);
  w.field("total", s.total);
  w.end_object();
}

namespace {

// Depth first, entries in listing order; one directory open at a time.
void walk(const fs::path& dir, std::vector<fs::path>& out) {
  std::vector<std::pair<std::string, unsigned char>> entries;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      entries.emplace_back(std::string(name), e->d_type);
    }
    ::closedir(d);
  } else {
    return;
  }
  for (auto& [name, type] : entries) {
    fs::path p = dir / name;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR)
      walk(p, out);
    else if (type == DT_REG && is_audio_file(p))
      out.push_back(std::move(p));
  }
}

// Path components without the empty one a trailing separator leaves.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& c : p)
    if (!c.empty()) out.push_back(c);
  return out;
}

// Groups writes into one transaction, committed whole; also before a failure. A batch
// that cannot begin leaves the writes to autocommit.
class WriteBatch {
 public:
  explicit WriteBatch(db::LibraryConnection& conn) : conn_(conn) {}
  ~WriteBatch() {
    if (auto st = commit(); !st)
      log::error(kScannerLogTarget, "committing scan writes failed: {}", st.error().chain());
  }
  void begin() {
    if (open_) return;
    if (auto tx = db::Transaction::begin(conn_)) open_.emplace(std::move(*tx));
  }
  // Whether SQLite has rolled the open batch back by itself, as after a full disk; the batch
  // is then closed and its writes are gone.
  bool rolled_back() {
    if (!open_ || !sqlite3_get_autocommit(conn_.handle())) return false;
    open_.reset();
    return true;
  }
  // A failed commit is rolled back: none of the batch's writes stay.
  Status commit() {
    if (!open_) return {};
    db::Transaction tx = std::move(*open_);
    open_.reset();
    if (sqlite3_get_autocommit(conn_.handle()))
      return fail("the transaction was rolled back before its commit");
    return tx.commit();
  }

 private:
  db::LibraryConnection& conn_;
  std::optional<db::Transaction> open_;
};

// The outcomes of the files in the open batch: they count once it is committed.
struct BatchCounts {
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t unchanged = 0;

  std::uint64_t files() const { return added + updated + unchanged; }
  void add_to(ScanSummary& s) const {
    s.added += added;
    s.updated += updated;
    s.unchanged += unchanged;
  }
};

// Rows that were rolled back are not reported: their files are errors.
void batch_lost(ScanSummary& s, BatchCounts& batch, const Error& why) {
  log::error(kScannerLogTarget, "scan writes of {} files were rolled back: {}", batch.files(),
             why.chain());
  s.errors += batch.files();
  batch = {};
}

Status clean_up(db::LibraryConnection& conn, std::span<const fs::path> folders,
                ScanSummary& summary) {
  std::set<std::string> devices;
  for (const auto& f : folders) {
    FileStat st;
    if (stat_errno(f, &st) == 0) devices.insert(std::to_string(st.device));
  }
  // Only what the check needs, in no particular order.
  struct Row {
    std::int64_t id = 0;
    std::string path;
    std::optional<std::string> device_id;
    bool unavailable = false;
  };
  auto rows =
      db::query_list<Row>(conn, "SELECT id, path, device_id, unavailable FROM tracks", {},
                          {"preparing track list", "querying tracks", "collecting tracks"},
                          [](const db::Statement& s) -> Result<Row> {
                            Row r;
                            auto id = db::col::i64(s, 0);
                            if (!id) return fail(std::move(id.error()));
                            auto path = db::col::text(s, 1);
                            if (!path) return fail(std::move(path.error()));
                            auto device = db::col::opt_text(s, 2);
                            if (!device) return fail(std::move(device.error()));
                            auto unavailable = db::col::flag(s, 3);
                            if (!unavailable) return fail(std::move(unavailable.error()));
                            return Row{*id, std::move(*path), std::move(*device), *unavailable};
                          });
  if (!rows) return fail(std::move(rows.error()));
  WriteBatch batch(conn);
  batch.begin();
  // Rows deleted in a batch that is rolled back were never removed.
  auto still_open = [&]() -> Status {
    if (batch.rolled_back()) return fail("the clean-up's writes were rolled back");
    return {};
  };
  for (const auto& row : *rows) {
    const fs::path p(row.path);
    bool under = false;
    for (const auto& f : folders)
      if (path_is_under(p, f)) {
        under = true;
        break;
      }
    if (!under) continue;
    const int err = stat_errno(p);
    if (err == 0) continue;
    // Only a file that is really gone loses its row (and its ratings, counts and playlist
    // places); a permission, I/O or mount problem keeps it, marked unavailable.
    const bool gone = err == ENOENT || err == ENOTDIR;
    const bool device_here =
        !row.device_id || row.device_id->empty() || devices.contains(*row.device_id);
    if (gone && device_here) {
      auto del = db::execute(conn, "DELETE FROM tracks WHERE id = ?1", {db::sql_int(row.id)},
                             "deleting track");
      if (!del) return fail(std::move(del.error()));
      if (auto st = still_open(); !st) return st;
      ++summary.removed;
    } else if (!row.unavailable) {
      if (auto st = db::set_track_unavailable(conn, row.id); !st)
        return fail(std::move(st.error()));
      if (auto st = still_open(); !st) return st;
    }
  }
  if (auto st = batch.commit(); !st)
    return fail(std::move(st.error()).with_context("committing the clean-up"));
  return {};
}

}  // namespace

std::vector<fs::path> collect_audio_files(std::span<const fs::path> folders) {
  std::vector<fs::path> out;
  for (const auto& folder : folders) walk(folder, out);
  return out;
}

bool path_is_under(const fs::path& path, const fs::path& folder) {
  const auto a = components(path);
  const auto b = components(folder);
  if (b.empty() || a.size() < b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

Result<ScanSummary> run_scan(db::LibraryConnection& conn, std::span<const fs::path> folders,
                             const fs::path& art_dir,
                             const std::function<void(const ScanProgress&)>& on_progress) {
  ScanSummary s;
  auto progress = [&](ScanPhase phase, std::uint64_t processed,
                      std::optional<std::uint64_t> total) {
    on_progress(ScanProgress{phase, processed, total, s.added, s.updated, s.errors});
  };
  progress(ScanPhase::Collecting, 0, std::nullopt);
  const auto files = collect_audio_files(folders);
  s.total = files.size();
  progress(ScanPhase::Scanning, 0, s.total);

  // Read once: every file's Unchanged check is then a look-up in memory.
  auto memo = ScanMemo::load(conn);
  if (!memo) return fail(std::move(memo.error()).with_context("reading the library"));
  ImportContext ctx{conn, art_dir, &*memo};
  // Rows a rolled-back batch wrote are gone again: the memo is read anew.
  auto lost = [&](BatchCounts& pending, const Error& why) {
    batch_lost(s, pending, why);
    if (auto again = ScanMemo::load(conn)) {
      *memo = std::move(*again);
    } else {
      memo->upsert.reset();
      ctx.memo = nullptr;
    }
  };
  {
    WriteBatch batch(conn);
    BatchCounts pending;
    std::uint64_t i = 0;
    for (const auto& file : files) {
      ++i;
      if (!json::is_valid_utf8(file.native())) {
        // Its row would hold another path than the file's, so every scan would add it and
        // clean it up again.
        ++s.errors;
        log::warn(kScannerLogTarget, "skipping a file whose name is not valid UTF-8 in {}",
                  path_text(file.parent_path()));
      } else {
        batch.begin();
        auto outcome = import_file(ctx, file);
        if (!outcome) {
          ++s.errors;
          log::warn(kScannerLogTarget, "scan failed for file path={} error={}", path_text(file),
                    outcome.error().outermost());
        } else if (*outcome == ImportOutcome::Added) {
          ++pending.added;
        } else if (*outcome == ImportOutcome::Updated) {
          ++pending.updated;
        } else {
          ++pending.unchanged;
        }
        if (batch.rolled_back()) lost(pending, Error("SQLite rolled the batch back"));
      }
      if (i == s.total || i % 25 == 0) {
        // One transaction per progress step: rows reported are committed rows.
        if (auto st = batch.commit(); !st)
          lost(pending, st.error());
        else
          pending.add_to(s);
        pending = {};
        progress(ScanPhase::Scanning, i, s.total);
      }
    }
  }
  progress(ScanPhase::Cleanup, s.total, s.total);
  if (auto st = clean_up(conn, folders, s); !st) return fail(std::move(st.error()));
  progress(ScanPhase::Done, s.total, s.total);
  return s;
}

}  // namespace cv::core::library
