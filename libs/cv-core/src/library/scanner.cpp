// The scan's course: walk, plan, read and store a step at a time, clean up. The jobs
// themselves live in the scan_* files beside this one.
#include "cv/core/library/scanner.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/performance_indexes.hpp"
#include "cv/core/db/scan_writes.hpp"
#include "file_kind.hpp"
#include "scan_cleanup.hpp"
#include "scan_library.hpp"
#include "scan_plan.hpp"
#include "scan_progress.hpp"
#include "scan_readers.hpp"
#include "scan_writer.hpp"
#include "tag_copies.hpp"

namespace cv::core::library {

namespace fs = std::filesystem;
using namespace scan;

namespace {

unsigned thread_count(const ScanOptions& options) {
  if (options.threads != 0) return std::min(options.threads, 64u);
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Stores items [begin, end) in one step. Without the library (ctx null: no file of the step
// needs it) the files that can be read count unchanged.
void store_items(std::span<const Item> items, std::size_t begin, std::size_t end, Writer& writer,
                 StepCounts& counts, ImportContext* ctx, WriteBatch* batch) {
  auto settle = [&] {
    counts.account(writer.take_done());
    if (batch->rolled_back()) counts.lost(writer.undo(), Error("SQLite rolled the batch back"));
  };
  for (std::size_t i = begin; i < end; ++i) {
    const Item& item = items[i];
    if (item.plan == Plan::BadName) {
      // Its row would hold another path than the file's, so every scan would add it and
      // clean it up again.
      counts.failed(i, kNameNotUtf8);
      continue;
    }
    if (item.plan == Plan::StatFailed) {
      counts.failed(i, item.stat_error->outermost());
      continue;
    }
    if (!ctx || !writer.needs_library(i)) {
      ++counts.of(i).pending.unchanged;
      continue;
    }
    batch->begin();
    writer.store(*ctx, i);
    settle();
  }
  if (!ctx) return;
  writer.flush(*ctx);
  settle();
}

// Whether the scan reads so many files against the library's size that it goes in bulk:
// then the indexes, but those the batches keep, are dropped until it ends; otherwise the
// performance indexes a library lacks are made.
bool set_indexes_aside(Loaded& library, IndexesAside& indexes, std::size_t to_read,
                       const ScanOptions& options) {
  const bool bulk = to_read >= std::max<std::uint64_t>(options.bulk_from, 1) &&
                    to_read * 4 >= library.files.size();
  if (bulk) {
    std::erase_if(library.indexes,
                  [](const db::IndexDefinition& ix) { return db::kept_through_batches(ix.name); });
    indexes.drop(std::move(library.indexes));
  } else if (library.indexes.size() < db::performance_index_names().size()) {
    indexes.ensure();
  }
  return bulk;
}

}  // namespace

Result<ScanSummary> run_scan(const WithLibrary& with_library, std::span<const fs::path> folders,
                             const fs::path& art_dir,
                             const std::function<void(const ScanProgress&)>& on_progress,
                             const ScanOptions& options) {
  ScanSummary s;
  auto progress = [&](ScanPhase phase, std::uint64_t processed,
                      std::optional<std::uint64_t> total) {
    on_progress(ScanProgress{phase, processed, total, s.added, s.updated, s.errors});
  };
  progress(ScanPhase::Collecting, 0, std::nullopt);
  std::vector<fs::path> tag_copies;
  const unsigned threads = thread_count(options);
  const auto files = collect_audio_files(folders, &tag_copies, threads);
  // What tag saves killed on the way left behind.
  for (const auto& copy : tag_copies) detail::remove_stale_tag_copy(copy);
  s.total = files.size();
  progress(ScanPhase::Scanning, 0, s.total);

  // Read once: every file's Unchanged check is then a look-up in memory.
  Loaded library;
  WriteWatch watch(library.live);
  if (auto st = load_library(with_library, watch, library); !st)
    return fail(std::move(st.error()).with_context("reading the library"));
  detail::silence_taglib();
  std::vector<Item> items = plan_files(files, library.files, threads, folders.size() > 1);
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].plan == Plan::Read) to_read.push_back(i);

  IndexesAside indexes(with_library, watch);
  const bool bulk = set_indexes_aside(library, indexes, to_read.size(), options);
  const std::size_t per_step = bulk                           ? kBulkStep
                               : to_read.size() >= kLargeStep ? kLargeStep
                                                              : kProgressEvery;
  {
    // Declared first: the readers and the writer link to its files until they are gone.
    detail::SharedCovers covers;
    // A bulk step takes in the files read while it holds the library, so the readers go
    // further ahead of it.
    Readers readers(files, items, std::move(to_read), art_dir, covers, threads > 1 ? threads : 0,
                    bulk ? kBulkReadAhead : 2 * per_step);
    Writer writer(files, items, library.files, library.live, watch, art_dir, covers);
    auto needs_library_in = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i)
        if (writer.needs_library(i)) return true;
      return false;
    };
    for (std::size_t begin = 0; begin < items.size();) {
      std::size_t end = std::min(items.size(), begin + per_step);
      StepCounts counts(files, begin, end);
      const bool needs_library = needs_library_in(begin, end);
      // The tags are read before the lock is taken.
      readers.wait_before(end);
      if (needs_library) {
        watched(with_library, watch, [&](db::LibraryConnection& conn) {
          ImportContext ctx{conn, art_dir, &library.live};
          std::optional<db::BatchSettings> settings;
          if (bulk) settings.emplace(conn);
          WriteBatch batch(conn);
          const auto held = std::chrono::steady_clock::now();
          store_items(items, begin, end, writer, counts, &ctx, &batch);
          // A bulk step goes on with the files read meanwhile, as long as it may keep the
          // library: each commit rewrites the pages the last one wrote, so fewer cost less.
          while (bulk && end < items.size() &&
                 std::chrono::steady_clock::now() - held < options.bulk_hold) {
            const std::size_t next = std::min(items.size(), end + per_step);
            if (!needs_library_in(end, next) || !readers.ready_before(next)) break;
            readers.wait_before(next);
            counts.extend(next);
            store_items(items, end, next, writer, counts, &ctx, &batch);
            end = next;
          }
          // One transaction per step: rows reported are committed rows.
          if (auto st = batch.commit(); !st)
            counts.lost(writer.undo(), st.error());
          else
            writer.kept();
        });
      } else {
        store_items(items, begin, end, writer, counts, nullptr, nullptr);
      }
      counts.report(
          s, [&](std::uint64_t processed) { progress(ScanPhase::Scanning, processed, s.total); });
      begin = end;
    }
  }
  if (bulk) indexes.restore(library.files.size() + s.added);
  progress(ScanPhase::Cleanup, s.total, s.total);
  // While no one else has written, the rows are those the scan knows of.
  const KnownRows known{library.files, items};
  if (auto st = clean_up(with_library, folders, s, watch.foreign() ? nullptr : &known); !st)
    return fail(std::move(st.error()));
  progress(ScanPhase::Done, s.total, s.total);
  return s;
}

Result<ScanSummary> run_scan(db::LibraryConnection& conn, std::span<const fs::path> folders,
                             const fs::path& art_dir,
                             const std::function<void(const ScanProgress&)>& on_progress,
                             const ScanOptions& options) {
  return run_scan([&](const LibraryStep& step) { step(conn); }, folders, art_dir, on_progress,
                  options);
}

}  // namespace cv::core::library
