/*
 * Reads the stored library in slices as the scan starts, notices writes by others between steps,
 * and takes the indexes away around a large batch. Library access here goes through watched, which
 * brackets a step with WriteWatch's begin and end, so the mark left by one step is what the next
 * one compares with. IndexesAside expects drop before the batch and restore after it, and keeps
 * the dropped definitions in between.
 */
#include "scan_library.hpp"

#include <algorithm>

#include "cv/base/log.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/transaction.hpp"

namespace cv::core::library::scan {

void WriteWatch::begin(db::LibraryConnection& conn) {
  auto now = db::write_mark(conn);
  // The first step has no mark to compare with, so it passes; a mark that cannot be read counts as
  // a foreign write.
  if (!now || (mark_ && *now != *mark_)) {
    if (!foreign_)
      log::info(kScannerLogTarget, "the library changed during the scan; checking each row");
    foreign_ = true;
    live_.artists.clear();
    live_.album_titles.clear();
  }
}

// Taken after the step's work, so the scan's own writes are part of the mark and the next begin
// does not take them for someone else's.
void WriteWatch::end(db::LibraryConnection& conn) {
  auto now = db::write_mark(conn);
  mark_ = now ? std::optional(*now) : std::nullopt;
}

void watched(const WithLibrary& with_library, WriteWatch& watch, const LibraryStep& step) {
  with_library([&](db::LibraryConnection& conn) {
    watch.begin(conn);
    step(conn);
    watch.end(conn);
  });
}

Status load_library(const WithLibrary& with_library, WriteWatch& watch, Loaded& out) {
  Status result;
  bool more = true;
  std::int64_t after = 0;
  watched(with_library, watch, [&](db::LibraryConnection& conn) {
    auto indexes = db::present_performance_indexes(conn);
    if (!indexes) {
      result = fail(std::move(indexes.error()));
      return;
    }
    out.indexes = std::move(*indexes);
  });
  if (!result) return result;
  while (result && more) {
    watched(with_library, watch, [&](db::LibraryConnection& conn) {
      auto rows = db::scan_rows_after(conn, after, kRowsPerStep);
      if (!rows) {
        result = fail(std::move(rows.error()));
        return;
      }
      // A full slice means there may be more. With 10,000 rows, two slices of 5000 are followed by
      // an empty one that ends the loop.
      more = static_cast<std::int64_t>(rows->size()) == kRowsPerStep;
      for (auto& r : *rows) {
        after = r.id;
        out.files.insert_or_assign(std::move(r.path),
                                   ScanMemo::Known{r.id, r.file_size, r.mtime, r.unavailable});
      }
    });
  }
  // Both name tables are read by the same loop, each from id 0 again. An error in the files or in
  // the first table keeps the inner loop from running.
  for (const auto& [table, into] :
       {std::pair{"artists", &out.live.artists}, std::pair{"albums", &out.live.album_titles}}) {
    more = true;
    after = 0;
    while (result && more) {
      watched(with_library, watch, [&](db::LibraryConnection& conn) {
        auto names = db::names_after(conn, table, after, kRowsPerStep, &after);
        if (!names) {
          result = fail(std::move(names.error()));
          return;
        }
        more = static_cast<std::int64_t>(names->size()) == kRowsPerStep;
        for (auto& n : *names) into->insert(std::move(n));
      });
    }
  }
  return result;
}

void IndexesAside::drop(std::vector<db::IndexDefinition> present) {
  watched(with_library_, watch_, [&](db::LibraryConnection& conn) {
    if (auto st = db::defer_search_index(conn); !st)
      log::warn(kScannerLogTarget, "storing with the search index kept: {}", st.error().chain());
    if (auto st = db::drop_indexes(conn, present); !st) {
      log::warn(kScannerLogTarget, "storing with the indexes kept: {}", st.error().chain());
      return;
    }
    // Remembered only once the drop succeeded; after a failure restore has no definitions to make
    // again and goes on to ensure.
    dropped_ = std::move(present);
  });
}

void IndexesAside::restore(std::size_t rows) {
  checkpoint();
  watched(with_library_, watch_, [&](db::LibraryConnection& conn) {
    db::BatchSettings settings(conn);
    if (auto st = db::catch_up_search_index(conn); !st)
      log::error(kScannerLogTarget, "making the search index failed: {}", st.error().chain());
  });
  // Fewer indexes share a step as the table grows: 50,000 rows give 4 per step, and more than
  // 200,000 give 0, raised to 1 so that the loop advances. The inner max avoids a division by
  // zero.
  const std::size_t per_step = std::max<std::size_t>(1, 200'000 / std::max<std::size_t>(rows, 1));
  for (std::size_t at = 0; at < dropped_.size(); at += per_step)
    watched(with_library_, watch_, [&](db::LibraryConnection& conn) {
      db::BatchSettings settings(conn, db::BatchSettings::Work::Indexes);
      auto tx = db::Transaction::begin(conn);
      // An index that cannot be made is logged and the others still go ahead, even when no
      // transaction could be opened.
      for (std::size_t k = at; k < std::min(dropped_.size(), at + per_step); ++k)
        if (auto st = db::make_index(conn, dropped_[k]); !st)
          log::error(kScannerLogTarget, "{}", st.error().chain());
      if (tx)
        if (auto st = tx->commit(); !st)
          log::error(kScannerLogTarget, "making the library's indexes failed: {}",
                     st.error().chain());
    });
  dropped_.clear();
  ensure();
  checkpoint();
}

void IndexesAside::checkpoint() {
  watched(with_library_, watch_, [&](db::LibraryConnection& conn) {
    if (auto st = db::checkpoint_after_batch(conn); !st)
      log::warn(kScannerLogTarget, "{}", st.error().chain());
  });
}

void IndexesAside::ensure() {
  watched(with_library_, watch_, [&](db::LibraryConnection& conn) {
    if (auto st = db::ensure_performance_indexes(conn); !st)
      log::error(kScannerLogTarget, "making the library's indexes failed: {}", st.error().chain());
  });
}

}  // namespace cv::core::library::scan
