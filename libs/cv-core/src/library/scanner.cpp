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
  ~WriteBatch() { commit(); }
  void begin() {
    if (open_) return;
    if (auto tx = db::Transaction::begin(conn_)) open_.emplace(std::move(*tx));
  }
  void commit() {
    if (!open_) return;
    db::Transaction tx = std::move(*open_);
    open_.reset();
    // SQLite may already have rolled back after a severe error; then nothing is open.
    if (sqlite3_get_autocommit(conn_.handle())) return;
    // A failed commit is rolled back as `tx` goes.
    if (auto st = tx.commit(); !st)
      log::warn(kScannerLogTarget, "committing scan writes failed: {}", st.error().chain());
  }

 private:
  db::LibraryConnection& conn_;
  std::optional<db::Transaction> open_;
};

Status clean_up(db::LibraryConnection& conn, std::span<const fs::path> folders,
                ScanSummary& summary) {
  std::set<std::string> devices;
  for (const auto& f : folders) {
    FileStat st;
    if (stat_errno(f, &st) == 0) devices.insert(std::to_string(st.device));
  }
  auto rows = db::fetch_all_tracks(conn);
  if (!rows) return fail(std::move(rows.error()));
  WriteBatch batch(conn);
  batch.begin();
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
      ++summary.removed;
    } else if (!row.unavailable) {
      if (auto st = db::set_track_unavailable(conn, row.id); !st)
        return fail(std::move(st.error()));
    }
  }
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

  ImportContext ctx{conn, art_dir};
  {
    WriteBatch batch(conn);
    std::uint64_t i = 0;
    for (const auto& file : files) {
      ++i;
      batch.begin();
      auto outcome = import_file(ctx, file);
      if (!outcome) {
        ++s.errors;
        log::warn(kScannerLogTarget, "scan failed for file path={} error={}", path_text(file),
                  outcome.error().outermost());
      } else if (*outcome == ImportOutcome::Added) {
        ++s.added;
      } else if (*outcome == ImportOutcome::Updated) {
        ++s.updated;
      } else {
        ++s.unchanged;
      }
      if (i == s.total || i % 25 == 0) {
        // One transaction per progress step: rows reported are committed rows.
        batch.commit();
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
