#include "cv/core/library/scanner.hpp"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/performance_indexes.hpp"
#include "cv/core/db/scan_writes.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/transaction.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/import.hpp"
#include "file_kind.hpp"
#include "file_stat.hpp"
#include "import_steps.hpp"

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

// Files to the step that stores them: the first ones of a scan one progress step at a
// time, a large batch in longer transactions. Multiples of the progress step.
constexpr std::size_t kProgressEvery = 25;
constexpr std::size_t kBulkStep = 500;
constexpr std::size_t kLargeStep = 100;
// Rows read in one step, for the memo and the clean-up.
constexpr std::int64_t kRowsPerStep = 5000;

unsigned thread_count(const ScanOptions& options) {
  if (options.threads != 0) return std::min(options.threads, 64u);
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Runs fn(i) for every i below n on up to `threads` threads, this one included. Threads the
// system refuses leave the work to the others.
void parallel_for(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn) {
  constexpr std::size_t kBlock = 64;
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(kBlock)) < n;)
      for (std::size_t j = i; j < std::min(n, i + kBlock); ++j) fn(j);
  };
  std::vector<std::jthread> pool;
  for (unsigned t = 1; t < threads && (t - 1) * kBlock < n; ++t) try {
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  run();
}

// Shown with the path as stored text, so the log names the file itself.
constexpr std::string_view kNameNotUtf8 = "the file's name is not valid UTF-8";

// What the scan does with a file, decided before any tag is read.
enum class Plan { BadName, StatFailed, Unchanged, Read, Repeat };

struct Item {
  Plan plan = Plan::Read;
  std::string text;
  FileStat st;
  std::optional<Error> stat_error;
  std::optional<Result<detail::ReadFile>> read;  // a reader's, for Read
};

// Reads the tags of the Read files on their own threads, in file order and at most `ahead`
// past the writer; without threads the writer reads them itself when it waits.
class Readers {
 public:
  Readers(std::span<const fs::path> files, std::vector<Item>& items, std::vector<std::size_t> order,
          const fs::path& art_dir, unsigned threads, std::size_t ahead)
      : files_(files),
        items_(items),
        order_(std::move(order)),
        art_dir_(art_dir),
        ahead_(ahead),
        allowed_(ahead),
        done_(order_.size(), 0) {
    for (unsigned t = 0; t < threads && t < order_.size(); ++t) try {
        pool_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        break;
      }
  }
  ~Readers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    pool_.clear();
  }
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  // Waits for the reads of the Read files before item `end`.
  void wait_before(std::size_t end) {
    const auto upto = static_cast<std::size_t>(std::lower_bound(order_.begin(), order_.end(), end) -
                                               order_.begin());
    if (pool_.empty()) {
      for (; first_open_ < upto; ++first_open_) read(first_open_);
      return;
    }
    std::unique_lock lock(mutex_);
    allowed_ = std::max(allowed_, upto + ahead_);
    changed_.notify_all();
    changed_.wait(lock, [&] {
      while (first_open_ < upto && done_[first_open_]) ++first_open_;
      return first_open_ >= upto;
    });
  }

 private:
  void read(std::size_t k) {
    const std::size_t i = order_[k];
    items_[i].read = detail::read_for_import(art_dir_, files_[i]);
  }
  void run() {
    while (true) {
      std::size_t k = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ >= order_.size() || next_ < allowed_; });
        if (stop_ || next_ >= order_.size()) return;
        k = next_++;
      }
      read(k);
      {
        std::lock_guard lock(mutex_);
        done_[k] = 1;
      }
      changed_.notify_all();
    }
  }

  std::span<const fs::path> files_;
  std::vector<Item>& items_;
  const std::vector<std::size_t> order_;  // the Read items, ascending
  const fs::path& art_dir_;
  const std::size_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t allowed_;
  std::size_t first_open_ = 0;
  std::vector<char> done_;
  bool stop_ = false;
  std::vector<std::jthread> pool_;
};

// Whether anyone else wrote to the library between the scan's steps: each step begins and
// ends with a look. Once someone has, the names known are forgotten (they may be gone) and
// the rows are read again before each store.
class WriteWatch {
 public:
  explicit WriteWatch(ScanMemo& live) : live_(live) {}
  void begin(db::LibraryConnection& conn) {
    auto now = db::write_mark(conn);
    if (!now || (mark_ && *now != *mark_)) {
      if (!foreign_)
        log::info(kScannerLogTarget, "the library changed during the scan; checking each row");
      foreign_ = true;
      live_.artists.clear();
      live_.album_titles.clear();
    }
  }
  void end(db::LibraryConnection& conn) {
    auto now = db::write_mark(conn);
    mark_ = now ? std::optional(*now) : std::nullopt;
  }
  bool foreign() const { return foreign_; }

 private:
  ScanMemo& live_;
  std::optional<db::WriteMark> mark_;
  bool foreign_ = false;
};

// The files of one progress step: counted once their transaction is committed.
struct Step {
  BatchCounts pending;
  std::uint64_t errors = 0;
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

  Writer(std::span<const fs::path> files, std::vector<Item>& items,
         const std::unordered_map<std::string, ScanMemo::Known>& loaded, ScanMemo& live,
         const WriteWatch& watch, const fs::path& art_dir)
      : files_(files),
        items_(items),
        loaded_(loaded),
        live_(live),
        watch_(watch),
        art_dir_(art_dir) {}

  // Whether the file needs the library at all.
  bool needs_library(std::size_t i) const {
    const Item& item = items_[i];
    if (item.plan == Plan::Read || item.plan == Plan::Repeat) return true;
    if (item.plan != Plan::Unchanged) return false;
    const auto it = loaded_.find(item.text);
    return watch_.foreign() || (it != loaded_.end() && it->second.unavailable);
  }

  void store(ImportContext& ctx, std::size_t i) {
    // A repeated path finds the row its first listing stored.
    if (items_[i].plan == Plan::Repeat) flush(ctx);
    auto outcome = stage(ctx, i);
    if (!outcome || *outcome) {
      done_.push_back({i, outcome ? Result<ImportOutcome>(**outcome)
                                  : Result<ImportOutcome>(std::unexpected(outcome.error()))});
    }
    if (staged_.size() >= db::TrackUpsert::kMaxRows) flush(ctx);
  }

  // Stores the rows waiting; a failed statement is tried again row by row, so that only
  // the files whose rows fail count as failed.
  void flush(ImportContext& ctx) {
    if (staged_.empty()) return;
    const std::vector<Staged> staged = std::exchange(staged_, {});
    const std::vector<db::NewTrack> rows = std::exchange(staged_rows_, {});
    const bool in_transaction = !sqlite3_get_autocommit(ctx.conn.handle());
    auto ids = detail::store_rows(ctx, rows);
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

  std::vector<Done> take_done() { return std::exchange(done_, {}); }

  // After a commit: the step's writes are kept.
  void kept() { journal_.clear(); }
  // After a rollback: what the step stored is gone, and the names it added may be. Answers
  // the files whose rows were still waiting: they belonged to the lost step.
  std::vector<std::size_t> undo() {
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

 private:
  // A row waiting in staged_rows_, at the same place.
  struct Staged {
    std::size_t item;
    FileStat st;
    ImportOutcome outcome;
  };

  // The outcome decided at once, or none for a row now waiting.
  Result<std::optional<ImportOutcome>> stage(ImportContext& ctx, std::size_t i) {
    using Decided = std::optional<ImportOutcome>;
    Item& item = items_[i];
    if (watch_.foreign()) {
      // Another writer may have moved or rewritten the file since it was looked at.
      auto again = stat_file(files_[i]);
      if (!again) return fail(std::move(again.error()));
      if (again->size != item.st.size || again->mtime != item.st.mtime) item.read.reset();
      item.st = *again;
    }
    auto known = lookup(ctx.conn, item.text);
    if (!known) return fail(std::move(known.error()));
    if (*known && (*known)->size == item.st.size && (*known)->mtime == item.st.mtime) {
      item.read.reset();
      if ((*known)->unavailable) {
        if (auto st = db::mark_track_available(ctx.conn, (*known)->id); !st)
          return fail(std::move(st.error()));
        remember(item.text);
        ScanMemo::Known k = **known;
        k.unavailable = false;
        live_.files[item.text] = k;
      }
      return Decided(ImportOutcome::Unchanged);
    }
    // A repeated path, or a file another writer changed: read here.
    if (!item.read) item.read = detail::read_for_import(art_dir_, files_[i]);
    Result<detail::ReadFile> read = std::move(*item.read);
    item.read.reset();
    if (!read) return fail(std::move(read.error()));
    remember(item.text);
    staged_rows_.push_back(detail::row_for_read_file(item.text, std::move(*read), item.st));
    staged_.push_back(
        {i, item.st, known->has_value() ? ImportOutcome::Updated : ImportOutcome::Added});
    return Decided();
  }

  void finish(ImportContext& ctx, const Staged& s, const db::NewTrack& row, std::int64_t id) {
    if (auto ok = detail::after_store(ctx, row, id, s.st); !ok)
      done_.push_back({s.item, std::unexpected(std::move(ok.error()))});
    else
      done_.push_back({s.item, s.outcome});
  }

  Result<std::optional<ScanMemo::Known>> lookup(db::LibraryConnection& conn,
                                                const std::string& text) {
    using K = std::optional<ScanMemo::Known>;
    if (watch_.foreign()) {
      auto row = db::scan_row_at(conn, text);
      if (!row) return fail(std::move(row.error()));
      if (!*row) return K();
      return K(ScanMemo::Known{(*row)->id, (*row)->file_size, (*row)->mtime, (*row)->unavailable});
    }
    if (auto it = live_.files.find(text); it != live_.files.end()) return K(it->second);
    if (auto it = loaded_.find(text); it != loaded_.end()) return K(it->second);
    return K();
  }
  void remember(const std::string& text) {
    const auto it = live_.files.find(text);
    journal_.emplace_back(text, it == live_.files.end() ? std::nullopt : std::optional(it->second));
  }

  std::span<const fs::path> files_;
  std::vector<Item>& items_;
  const std::unordered_map<std::string, ScanMemo::Known>& loaded_;
  ScanMemo& live_;  // the rows this scan stored, the names known, the upsert
  const WriteWatch& watch_;
  const fs::path& art_dir_;
  std::vector<std::pair<std::string, std::optional<ScanMemo::Known>>> journal_;
  std::vector<Staged> staged_;
  std::vector<db::NewTrack> staged_rows_;
  std::vector<Done> done_;
};

// The library as the scan starts: the stored files, the names and the performance
// indexes present, read a slice per step.
struct Loaded {
  std::unordered_map<std::string, ScanMemo::Known> files;
  ScanMemo live;
  std::vector<db::IndexDefinition> indexes;
};

// Runs a step between two looks of the watch.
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
      more = static_cast<std::int64_t>(rows->size()) == kRowsPerStep;
      for (auto& r : *rows) {
        after = r.id;
        out.files.insert_or_assign(std::move(r.path),
                                   ScanMemo::Known{r.id, r.file_size, r.mtime, r.unavailable});
      }
    });
  }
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

// Decides each file's plan from its name and its stat against the stored rows.
std::vector<Item> plan_files(std::span<const fs::path> files,
                             const std::unordered_map<std::string, ScanMemo::Known>& known,
                             unsigned threads) {
  std::vector<Item> items(files.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!json::is_valid_utf8(files[i].native())) {
      items[i].plan = Plan::BadName;
      continue;
    }
    items[i].text = path_text(files[i]);
    // A second listing of a path finds the row the first one stored.
    if (!seen.insert(items[i].text).second) items[i].plan = Plan::Repeat;
  }
  parallel_for(files.size(), threads, [&](std::size_t i) {
    Item& item = items[i];
    if (item.plan == Plan::BadName) return;
    auto st = stat_file(files[i]);
    if (!st) {
      item.plan = Plan::StatFailed;
      item.stat_error = std::move(st.error());
      return;
    }
    item.st = *st;
    if (item.plan == Plan::Repeat) return;
    const auto it = known.find(item.text);
    const bool same =
        it != known.end() && it->second.size == st->size && it->second.mtime == st->mtime;
    item.plan = same ? Plan::Unchanged : Plan::Read;
  });
  return items;
}

// A large batch stores its rows without the performance indexes; they come back after it,
// one per step. A crash in between leaves them to the next open or scan.
class IndexesAside {
 public:
  IndexesAside(const WithLibrary& with_library, WriteWatch& watch)
      : with_library_(with_library), watch_(watch) {}
  void drop(std::vector<db::IndexDefinition> present) {
    watched(with_library_, watch_, [&](db::LibraryConnection& conn) {
      if (auto st = db::drop_indexes(conn, present); !st) {
        log::warn(kScannerLogTarget, "storing with the indexes kept: {}", st.error().chain());
        return;
      }
      dropped_ = std::move(present);
    });
  }
  // Several per step, in one transaction, while the table is small: one commit for all.
  void restore(std::size_t rows) {
    const std::size_t per_step = std::max<std::size_t>(1, 200'000 / std::max<std::size_t>(rows, 1));
    for (std::size_t at = 0; at < dropped_.size(); at += per_step)
      watched(with_library_, watch_, [&](db::LibraryConnection& conn) {
        auto tx = db::Transaction::begin(conn);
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
  }
  void ensure() {
    watched(with_library_, watch_, [&](db::LibraryConnection& conn) {
      if (auto st = db::ensure_performance_indexes(conn); !st)
        log::error(kScannerLogTarget, "making the library's indexes failed: {}",
                   st.error().chain());
    });
  }

 private:
  const WithLibrary& with_library_;
  WriteWatch& watch_;
  std::vector<db::IndexDefinition> dropped_;
};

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
  const auto files = collect_audio_files(folders);
  s.total = files.size();
  progress(ScanPhase::Scanning, 0, s.total);

  // Read once: every file's Unchanged check is then a look-up in memory.
  Loaded library;
  WriteWatch watch(library.live);
  if (auto st = load_library(with_library, watch, library); !st)
    return fail(std::move(st.error()).with_context("reading the library"));
  const unsigned threads = thread_count(options);
  detail::silence_taglib();
  std::vector<Item> items = plan_files(files, library.files, threads);
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].plan == Plan::Read) to_read.push_back(i);

  IndexesAside indexes(with_library, watch);
  const bool bulk = to_read.size() >= std::max<std::uint64_t>(options.bulk_from, 1) &&
                    to_read.size() * 4 >= library.files.size();
  if (bulk)
    indexes.drop(std::move(library.indexes));
  else if (library.indexes.size() < db::performance_index_names().size())
    indexes.ensure();
  const std::size_t per_step = bulk                           ? kBulkStep
                               : to_read.size() >= kLargeStep ? kLargeStep
                                                              : kProgressEvery;
  {
    Readers readers(files, items, std::move(to_read), art_dir, threads > 1 ? threads : 0,
                    2 * per_step);
    Writer writer(files, items, library.files, library.live, watch, art_dir);
    std::vector<Step> steps;
    for (std::size_t begin = 0; begin < items.size(); begin += per_step) {
      const std::size_t end = std::min(items.size(), begin + per_step);
      steps.assign((end - begin + kProgressEvery - 1) / kProgressEvery, Step{});
      bool needs_library = false;
      for (std::size_t i = begin; i < end && !needs_library; ++i)
        needs_library = writer.needs_library(i);
      // The tags are read before the lock is taken.
      readers.wait_before(end);
      auto lost = [&](const Error& why) {
        const auto waiting = writer.undo();
        std::uint64_t n = waiting.size();
        for (std::size_t i : waiting) ++steps[(i - begin) / kProgressEvery].errors;
        for (auto& st : steps) n += st.pending.files();
        log::error(kScannerLogTarget, "scan writes of {} files were rolled back: {}", n,
                   why.chain());
        for (auto& st : steps) {
          st.errors += st.pending.files();
          st.pending = {};
        }
      };
      auto account = [&](std::vector<Writer::Done> done) {
        for (const auto& [i, outcome] : done) {
          Step& step = steps[(i - begin) / kProgressEvery];
          if (!outcome) {
            ++step.errors;
            log::warn(kScannerLogTarget, "scan failed for file path={} error={}",
                      path_text(files[i]), outcome.error().outermost());
          } else if (*outcome == ImportOutcome::Added) {
            ++step.pending.added;
          } else if (*outcome == ImportOutcome::Updated) {
            ++step.pending.updated;
          } else {
            ++step.pending.unchanged;
          }
        }
      };
      auto each = [&](db::LibraryConnection* conn, ImportContext* ctx, WriteBatch* batch) {
        for (std::size_t i = begin; i < end; ++i) {
          Step& step = steps[(i - begin) / kProgressEvery];
          const Item& item = items[i];
          if (item.plan == Plan::BadName) {
            // Its row would hold another path than the file's, so every scan would add it and
            // clean it up again.
            ++step.errors;
            log::warn(kScannerLogTarget, "scan failed for file path={} error={}",
                      path_text(files[i]), kNameNotUtf8);
            continue;
          }
          if (item.plan == Plan::StatFailed) {
            ++step.errors;
            log::warn(kScannerLogTarget, "scan failed for file path={} error={}",
                      path_text(files[i]), item.stat_error->outermost());
            continue;
          }
          if (!conn || !writer.needs_library(i)) {
            ++step.pending.unchanged;
            continue;
          }
          batch->begin();
          writer.store(*ctx, i);
          account(writer.take_done());
          if (batch->rolled_back()) lost(Error("SQLite rolled the batch back"));
        }
        if (!ctx) return;
        writer.flush(*ctx);
        account(writer.take_done());
        if (batch->rolled_back()) lost(Error("SQLite rolled the batch back"));
      };
      if (needs_library) {
        watched(with_library, watch, [&](db::LibraryConnection& conn) {
          ImportContext ctx{conn, art_dir, &library.live};
          WriteBatch batch(conn);
          each(&conn, &ctx, &batch);
          // One transaction per step: rows reported are committed rows.
          if (auto st = batch.commit(); !st)
            lost(st.error());
          else
            writer.kept();
        });
      } else {
        each(nullptr, nullptr, nullptr);
      }
      for (std::size_t k = 0; k < steps.size(); ++k) {
        steps[k].pending.add_to(s);
        s.errors += steps[k].errors;
        progress(ScanPhase::Scanning, std::min(end, begin + (k + 1) * kProgressEvery), s.total);
      }
    }
  }
  if (bulk) indexes.restore(library.files.size() + s.added);
  progress(ScanPhase::Cleanup, s.total, s.total);
  if (auto st = clean_up(with_library, folders, s); !st) return fail(std::move(st.error()));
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
