#include "scan_cleanup.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cv/core/db/scan_writes.hpp"
#include "file_stat.hpp"
#include "scan_library.hpp"
#include "scan_writer.hpp"

namespace cv::core::library::scan {

namespace fs = std::filesystem;

namespace {

struct Change {
  std::int64_t id;
  std::string path;
  bool remove;
};

bool under_folders(const fs::path& p, std::span<const fs::path> folders) {
  for (const auto& f : folders)
    if (path_is_under(p, f)) return true;
  return false;
}

// The folders as the scan found them: the devices of those there, and those not there.
struct FolderCheck {
  std::set<std::string> devices;
  std::vector<fs::path> missing;

  explicit FolderCheck(std::span<const fs::path> folders) {
    for (const auto& f : folders) {
      FileStat st;
      if (stat_errno(f, &st) == 0)
        devices.insert(std::to_string(st.device));
      else
        missing.push_back(f);
    }
  }
  bool under_missing(const fs::path& p) const { return under_folders(p, missing); }
};

// The row's change, if its file below the folders cannot be seen. `err` is the file's stat.
void add_change(db::ScanRow& row, int err, const FolderCheck& folders,
                std::vector<Change>& changes) {
  if (err == 0) return;
  const std::set<std::string>& devices = folders.devices;
  // Only a file that is really gone loses its row (and its ratings, counts and playlist
  // places); a permission, I/O or mount problem keeps it, marked unavailable, and so does a
  // music folder gone as a whole: a drive unplugged or a folder moved comes back.
  const bool gone = (err == ENOENT || err == ENOTDIR) && !folders.under_missing(row.path);
  const bool device_here =
      !row.device_id || row.device_id->empty() || devices.contains(*row.device_id);
  if (gone && device_here)
    changes.push_back({row.id, std::move(row.path), true});
  else if (!row.unavailable)
    changes.push_back({row.id, std::move(row.path), false});
}

// The paths of rows the scan did not just find whose files cannot be seen now.
std::vector<std::string> unseen_paths(const KnownRows& known, std::span<const fs::path> folders) {
  if (known.at_start.empty()) return {};
  std::unordered_set<std::string_view> seen;
  seen.reserve(known.items.size());
  for (const Item& item : known.items)
    if (item.plan != Plan::BadName && item.plan != Plan::StatFailed) seen.insert(item.text);
  std::vector<std::string> out;
  for (const auto& [path, row] : known.at_start) {
    if (seen.contains(path)) continue;
    const fs::path p(path);
    if (under_folders(p, folders) && stat_errno(p) != 0) out.push_back(path);
  }
  return out;
}

}  // namespace

Status clean_up(const WithLibrary& with_library, std::span<const fs::path> folders,
                ScanSummary& summary, const KnownRows* known) {
  const FolderCheck checked(folders);
  for (const fs::path& f : checked.missing) summary.missing_folders.push_back(f.string());
  Status result;
  std::int64_t after = 0;
  bool more = true;
  std::vector<std::string> unseen;
  if (known) unseen = unseen_paths(*known, folders);
  std::size_t next_unseen = 0;
  while (result && more) {
    // The files are looked at without the library: only the changes need it.
    std::vector<Change> changes;
    if (known) {
      // The rows of the files missing now, read again: they may have changed meanwhile.
      const std::size_t end = std::min(unseen.size(), next_unseen + kRowsPerStep);
      with_library([&](db::LibraryConnection& conn) {
        for (; result && next_unseen < end; ++next_unseen) {
          auto row = db::scan_row_at(conn, unseen[next_unseen]);
          if (!row)
            result = fail(std::move(row.error()));
          else if (*row)
            add_change(**row, stat_errno((*row)->path), checked, changes);
        }
      });
      more = next_unseen < unseen.size();
    } else {
      std::vector<db::ScanRow> rows;
      with_library([&](db::LibraryConnection& conn) {
        auto read = db::scan_rows_after(conn, after, kRowsPerStep);
        if (!read)
          result = fail(std::move(read.error()));
        else
          rows = std::move(*read);
      });
      more = static_cast<std::int64_t>(rows.size()) == kRowsPerStep;
      if (!rows.empty()) after = rows.back().id;
      for (auto& row : rows) {
        const fs::path p(row.path);
        if (under_folders(p, folders)) add_change(row, stat_errno(p), checked, changes);
      }
    }
    if (!result) break;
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
