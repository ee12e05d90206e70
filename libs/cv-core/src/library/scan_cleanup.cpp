#include "scan_cleanup.hpp"

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "cv/core/db/scan_writes.hpp"
#include "file_stat.hpp"
#include "scan_library.hpp"
#include "scan_writer.hpp"

namespace cv::core::library::scan {

namespace fs = std::filesystem;

Status clean_up(const WithLibrary& with_library, std::span<const fs::path> folders,
                ScanSummary& summary) {
  std::set<std::string> devices;
  for (const auto& f : folders) {
    FileStat st;
    if (stat_errno(f, &st) == 0) devices.insert(std::to_string(st.device));
  }
  struct Change {
    std::int64_t id;
    std::string path;
    bool remove;
  };
  Status result;
  std::int64_t after = 0;
  bool more = true;
  while (result && more) {
    std::vector<db::ScanRow> rows;
    with_library([&](db::LibraryConnection& conn) {
      auto read = db::scan_rows_after(conn, after, kRowsPerStep);
      if (!read)
        result = fail(std::move(read.error()));
      else
        rows = std::move(*read);
    });
    if (!result) break;
    more = static_cast<std::int64_t>(rows.size()) == kRowsPerStep;
    if (!rows.empty()) after = rows.back().id;
    // The files are looked at without the library: only the changes need it.
    std::vector<Change> changes;
    for (auto& row : rows) {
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
      if (gone && device_here)
        changes.push_back({row.id, std::move(row.path), true});
      else if (!row.unavailable)
        changes.push_back({row.id, std::move(row.path), false});
    }
    if (changes.empty()) continue;
    with_library([&](db::LibraryConnection& conn) {
      WriteBatch batch(conn);
      batch.begin();
      std::uint64_t removed = 0;
      // Rows deleted in a batch that is rolled back were never removed.
      auto step = [&]() -> Status {
        for (const auto& c : changes) {
          // A row that moved meanwhile is left to the next scan.
          auto done = c.remove ? db::delete_track_at(conn, c.id, c.path)
                               : db::mark_track_unavailable_at(conn, c.id, c.path);
          if (!done) return fail(std::move(done.error()));
          if (batch.rolled_back()) return fail("the clean-up's writes were rolled back");
          if (c.remove && *done) ++removed;
        }
        if (auto st = batch.commit(); !st)
          return fail(std::move(st.error()).with_context("committing the clean-up"));
        return {};
      };
      result = step();
      if (result) summary.removed += removed;
    });
  }
  return result;
}

}  // namespace cv::core::library::scan
