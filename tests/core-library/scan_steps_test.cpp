// The scan as several readers and one writer, a step at a time: the rows it leaves, the
// indexes around a large batch, and the lock it gives up between steps.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core-db/db_fixture.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/db/performance_indexes.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/import.hpp"
#include "cv/core/library/scanner.hpp"
#include "library_fixtures.hpp"
#include "support/in_child.hpp"
#include "support/no_rings.hpp"
#include "wire/library_json.hpp"

namespace cv::core::library {
namespace {

using namespace corvane::wire;

using cv::test::AudioSpec;
using cv::test::copy_of;
namespace fs = std::filesystem;

class ScanStepsTest : public cv::test::LibraryTest {
 protected:
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
    LibraryTest::SetUp();
  }
  fs::path music() { return dir.path() / "music"; }

  // Formats with and without covers and tags, a file that fails, a name that is not UTF-8.
  void mixed_library(int copies) {
    const AudioSpec specs[] = {
        {.format = "flac",
         .tags = {{"title", "Tone"}, {"artist", "A"}, {"album", "X"}, {"track", "2"}},
         .with_cover = true},
        {.format = "mp3", .tags = {{"artist", "B"}, {"album", "Y"}}, .with_cover = true},
        {.format = "m4a", .tags = {{"title", "M"}, {"album_artist", "C"}}, .with_cover = true},
        {.format = "ogg", .tags = {{"genre", "Jazz"}, {"date", "1999"}}},
        {.format = "opus", .tags = {}},
        {.format = "wav", .tags = {}},
    };
    for (int i = 0; i < copies; ++i)
      for (std::size_t k = 0; k < std::size(specs); ++k)
        copy_of(specs[k], music() / fmt::format("d{}/{}-{}.{}", i % 4, i, k, specs[k].format));
    cv::test::write_file(music() / "broken.flac", "fLaC" + std::string(300, '\x7f'));
    copy_of(AudioSpec{.format = "mp3", .tags = {}}, music() / "bad\xfe name.mp3");
  }

  static std::int64_t count(db::LibraryConnection& c, const std::string& sql) {
    auto stmt = db::prepare_statement(c, sql);
    if (!stmt || !stmt->step().value_or(false)) return -1;
    return db::col::i64(*stmt, 0).value_or(-1);
  }
  static std::int64_t performance_indexes(db::LibraryConnection& c) {
    std::string names;
    for (auto n : db::performance_index_names())
      names += (names.empty() ? "'" : ",'") + std::string(n) + "'";
    return count(
        c, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND name IN (" + names + ")");
  }
  // The first schema's indexes on artist, album and title, which wider ones stand in for.
  static std::int64_t schema_indexes(db::LibraryConnection& c) {
    return count(c,
                 "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND name IN ("
                 "'idx_tracks_artist', 'idx_tracks_album', 'idx_tracks_title')");
  }
  // The full-text index holds every track as stored, and its triggers are in place: a
  // track of the given artist stored and renamed is found by its new title alone.
  static void expect_search_index(db::LibraryConnection& c, std::int64_t by_artist,
                                  const std::string& what) {
    EXPECT_TRUE(
        c.execute_batch("INSERT INTO tracks_fts(tracks_fts, rank) VALUES ('integrity-check', 1)"))
        << what;
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM tracks_fts WHERE tracks_fts MATCH 'artist:A'"),
              by_artist)
        << what;
    ASSERT_TRUE(c.execute_batch("BEGIN"));
    ASSERT_TRUE(
        c.execute_batch("UPDATE tracks SET title = 'Zyzzyva' WHERE id = (SELECT MIN(id) "
                        "FROM tracks)"));
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM tracks_fts WHERE tracks_fts MATCH 'Zyzzyva'"), 1)
        << what;
    ASSERT_TRUE(c.execute_batch("ROLLBACK"));
  }
  // Every row as text, without what differs from one store to the next.
  static std::vector<std::string> rows(db::LibraryConnection& c) {
    auto all = db::fetch_all_tracks(c);
    EXPECT_TRUE(all) << all.error().chain();
    std::vector<std::string> out;
    for (auto t : all.value_or(std::vector<db::Track>{})) {
      t.id = 0;
      t.date_added = 0;
      json::Writer w;
      write_track_json(w, t);
      out.push_back(w.take());
    }
    std::sort(out.begin(), out.end());
    auto names = [&](const char* sql) {
      auto list = db::query_list<std::string>(
          c, sql, {}, {}, [](const db::Statement& s) { return db::col::text(s, 0); });
      return fmt::format("{}", fmt::join(list.value_or(std::vector<std::string>{}), "|"));
    };
    out.push_back(names("SELECT name FROM artists ORDER BY name"));
    out.push_back(names("SELECT title || '/' || IFNULL(artist, '') FROM albums ORDER BY title"));
    return out;
  }
};

// Every file through the import one at a time, as a scan stored them before it had threads,
// and then the scan with one thread, with several, and as a large batch.
TEST_F(ScanStepsTest, EveryWayOfScanningLeavesTheRowsOneImportAtATimeLeaves) {
  mixed_library(5);
  const std::vector<fs::path> folders = {music(), music() / "d1"};  // d1 twice
  auto reference = db::open_database(dir.path() / "reference.db");
  ASSERT_TRUE(reference);
  {
    ImportContext ctx{*reference, dir.path() / "artwork", nullptr};
    for (const auto& f : collect_audio_files(folders))
      if (json::is_valid_utf8(f.native())) (void)import_file(ctx, f);
  }
  const auto want = rows(*reference);
  ASSERT_EQ(want.size(), 30u + 2u);

  struct Case {
    const char* what;
    ScanOptions options;
  } cases[] = {{"one thread", {.threads = 1}},
               {"four threads", {.threads = 4}},
               {"four threads, one large batch", {.threads = 4, .bulk_from = 1}},
               {"one thread, one large batch", {.threads = 1, .bulk_from = 1}}};
  std::optional<std::vector<ScanProgress>> first_progress;
  for (const auto& c : cases) {
    auto conn = db::open_database(dir.path() / fmt::format("{}.db", c.what));
    ASSERT_TRUE(conn);
    // A large batch changes how the connection syncs, journals, copies its log, caches
    // pages and sorts only while it runs.
    auto settings = [&] {
      return fmt::format("{} {} {} {} {}", count(*conn, "PRAGMA synchronous"),
                         count(*conn, "PRAGMA temp_store"),
                         count(*conn, "PRAGMA wal_autocheckpoint"),
                         count(*conn, "PRAGMA cache_size"), count(*conn, "PRAGMA threads"));
    };
    const std::string before = settings();
    std::vector<ScanProgress> progress;
    auto s = run_scan(
        *conn, folders, dir.path() / "artwork",
        [&](const ScanProgress& p) { progress.push_back(p); }, c.options);
    ASSERT_TRUE(s) << c.what;
    // 30 files, the 6 of d1 again, the broken one and the bad name.
    EXPECT_EQ(*s, (ScanSummary{30, 0, 6, 0, 2, 38})) << c.what;
    EXPECT_EQ(rows(*conn), want) << c.what;
    EXPECT_EQ(performance_indexes(*conn), std::ssize(db::performance_index_names())) << c.what;
    EXPECT_EQ(settings(), before) << c.what;
    if (!first_progress) first_progress = progress;
    EXPECT_EQ(progress, *first_progress) << c.what;
    // And again: nothing changed, nothing read.
    auto again = run_scan(
        *conn, folders, dir.path() / "artwork", [](const ScanProgress&) {}, c.options);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, (ScanSummary{0, 0, 36, 0, 2, 38})) << c.what;
  }
}

// The scan opens, stats and reads the head of its files a batch at a time: every kind of
// file, the odd ones among them, reads as one import at a time reads it, over more files
// than one batch holds.
TEST_F(ScanStepsTest, FilesOpenedABatchAtATimeReadAsOneImportReadsThem) {
  const fs::path corpus = fs::path(CV_TEST_SOURCE_DIR) / "tests" / "fixtures" / "corpus";
  fs::create_directories(music());
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(corpus))
    if (e.is_regular_file() && is_audio_file(e.path()))
      fs::copy_file(e.path(),
                    music() / fmt::format("c{:02}-{}", n++, e.path().filename().string()));
  ASSERT_GE(n, 20);
  for (int i = 0; i < 20; ++i)
    copy_of(AudioSpec{.format = "flac", .tags = {{"title", "T"}}, .with_cover = true},
            music() / fmt::format("covered{}.flac", i));
  ASSERT_EQ(::mkfifo((music() / "pipe.flac").c_str(), 0600), 0);
  cv::test::write_file(music() / "empty.mp3", "");
  cv::test::write_file(music() / "short.flac", "fLaC");
  fs::create_directories(music() / "folder.flac");

  auto reference = db::open_database(dir.path() / "reference.db");
  ASSERT_TRUE(reference);
  const std::vector<fs::path> folders = {music()};
  std::uint64_t failed = 0;
  {
    ImportContext ctx{*reference, dir.path() / "artwork", nullptr};
    for (const auto& f : collect_audio_files(folders)) failed += !import_file(ctx, f);
  }
  const auto want = rows(*reference);
  ASSERT_GE(failed, 3u);  // the pipe, the empty and the short file at least

  for (unsigned threads : {1u, 3u}) {
    auto conn = db::open_database(dir.path() / fmt::format("t{}.db", threads));
    ASSERT_TRUE(conn);
    auto s = run_scan(*conn, folders, dir.path() / "artwork", [](const ScanProgress&) {},
                      {.threads = threads});
    ASSERT_TRUE(s) << threads;
    EXPECT_EQ(s->errors, failed) << threads;
    EXPECT_EQ(rows(*conn), want) << threads;
  }

  // Where the kernel refuses rings the readers make each call themselves.
  const fs::path refused = dir.path() / "refused.db";
  ASSERT_EQ(cv::test::exit_code_in_child([&] {
              if (!cv::test::refuse_rings()) return 2;
              auto conn = db::open_database(refused);
              if (!conn) return 3;
              auto s = run_scan(*conn, folders, dir.path() / "artwork", [](const ScanProgress&) {},
                                {.threads = 3});
              return !s ? 4 : s->errors != failed ? 5 : 0;
            }),
            0);
  auto conn = db::open_database(refused);
  ASSERT_TRUE(conn);
  EXPECT_EQ(rows(*conn), want) << "without rings";
}

// A large batch stores without the performance indexes (but those it keeps), the schema's
// indexes on artist, album and title and the search index's triggers and makes them again; a
// crash in the middle of it keeps the rows committed before, and the next open has the
// indexes and a search index that holds those rows.
TEST_F(ScanStepsTest, TheIndexesComeBackAfterALargeBatchAndAfterACrashInIt) {
  for (int i = 0; i < 520; ++i)
    copy_of(AudioSpec{.format = "mp3", .tags = {{"artist", "A"}}},
            music() / fmt::format("{}/{}.mp3", i % 7, i));
  const std::vector<fs::path> folders = {music()};
  {
    auto conn = db::open_database(dir.path() / "batch.db");
    ASSERT_TRUE(conn);
    std::int64_t during = -1;
    std::vector<std::uint64_t> scanning;
    // One thread reads each step's files as the writer goes on, so the writer takes both
    // steps into one transaction; progress still goes out every 25 files.
    auto s = run_scan(*conn, folders, dir.path() / "artwork",
                      [&](const ScanProgress& p) {
                        if (p.phase != ScanPhase::Scanning) return;
                        scanning.push_back(p.processed);
                        if (p.processed == 250) during = performance_indexes(*conn);
                      },
                      {.threads = 1, .bulk_from = 100, .bulk_hold = std::chrono::hours(1)});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->added, 520u);
    std::vector<std::uint64_t> every_25 = {0};
    for (std::uint64_t n = 25; n < 520; n += 25) every_25.push_back(n);
    every_25.push_back(520);
    EXPECT_EQ(scanning, every_25);
    EXPECT_EQ(during,
              std::ranges::count_if(db::performance_index_names(), db::kept_through_batches));
    EXPECT_EQ(performance_indexes(*conn), std::ssize(db::performance_index_names()));
    EXPECT_EQ(schema_indexes(*conn), 0);
    // The indexes kept and those made again hold every row, and only those.
    auto check =
        db::query_list<std::string>(*conn, "PRAGMA integrity_check", {}, {},
                                    [](const db::Statement& st) { return db::col::text(st, 0); });
    ASSERT_TRUE(check);
    EXPECT_EQ(*check, std::vector<std::string>{"ok"});
    expect_search_index(*conn, 520, "after the batch");
  }

  const fs::path crashed = dir.path() / "crash.db";
  ASSERT_EQ(
      cv::test::exit_code_in_child([&] {
        auto conn = db::open_database(crashed);
        if (!conn) return 2;
        // Dies at the 510th row, in the second transaction of 500.
        static int inserted = 0;
        sqlite3_update_hook(
            conn->handle(),
            [](void*, int op, const char*, const char* table, sqlite3_int64) {
              if (op == SQLITE_INSERT && std::string_view(table) == "tracks" && ++inserted == 510)
                ::_exit(3);
            },
            nullptr);
        // Each step of 500 in a transaction of its own.
        (void)run_scan(*conn, folders, dir.path() / "artwork", [](const ScanProgress&) {},
                       {.threads = 2, .bulk_from = 100, .bulk_hold = std::chrono::milliseconds(0)});
        return 4;
      }),
      3);
  auto conn = db::open_database(crashed);
  ASSERT_TRUE(conn);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM tracks"), 500);
  EXPECT_EQ(performance_indexes(*conn), std::ssize(db::performance_index_names()));
  expect_search_index(*conn, 500, "after the crash");
  // A scan also makes a missing one again, and stores the rest.
  ASSERT_TRUE(conn->execute_batch("DROP INDEX idx_perf_title_artist"));
  auto s = run_scan(*conn, folders, dir.path() / "artwork", [](const ScanProgress&) {});
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (ScanSummary{20, 0, 500, 0, 0, 520}));
  EXPECT_EQ(performance_indexes(*conn), std::ssize(db::performance_index_names()));
  expect_search_index(*conn, 520, "after the next scan");
}

// Another taker of the library's lock gets it between the steps of a re-scan, and finds
// no transaction of the scan open.
TEST_F(ScanStepsTest, ARescanLetsOthersTakeTheLibraryBetweenItsSteps) {
  for (int i = 0; i < 40; ++i)
    copy_of(AudioSpec{.format = "ogg", .tags = {}}, music() / fmt::format("{}.ogg", i));
  const std::vector<fs::path> folders = {music()};
  ASSERT_TRUE(run_scan(db(), folders, dir.path() / "artwork", [](const ScanProgress&) {}));
  // Half of them marked away: the re-scan has rows to write as well.
  exec("UPDATE tracks SET unavailable = 1 WHERE id % 2 = 0");

  std::mutex library;  // the lock the program holds around the connection
  std::mutex m;
  std::condition_variable cv;
  int steps = 0;
  bool other_done = false;
  bool other_saw_transaction = true;
  std::int64_t rows_seen = -1;
  std::thread other([&] {
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return steps >= 1; });
    }
    {
      std::lock_guard held(library);
      other_saw_transaction = sqlite3_get_autocommit(db().handle()) == 0;
      rows_seen = count(db(), "SELECT COUNT(*) FROM tracks");
    }
    std::lock_guard lock(m);
    other_done = true;
    cv.notify_all();
  });
  int steps_after_other = 0;
  auto with_library = [&](const LibraryStep& step) {
    {
      std::unique_lock lock(m);
      // From the second step on, the other one goes first.
      cv.wait(lock, [&] { return steps == 0 || other_done; });
      if (other_done) ++steps_after_other;
    }
    {
      std::lock_guard held(library);
      step(db());
    }
    std::lock_guard lock(m);
    ++steps;
    cv.notify_all();
  };
  auto s = run_scan(with_library, folders, dir.path() / "artwork", [](const ScanProgress&) {});
  other.join();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (ScanSummary{0, 0, 40, 0, 0, 40}));
  EXPECT_FALSE(other_saw_transaction);
  EXPECT_EQ(rows_seen, 40);
  EXPECT_GE(steps_after_other, 3);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks WHERE unavailable = 1"), 0);
}

// The descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the listing's own
}

// Lowers the process's descriptor limit while it lives.
class DescriptorLimit {
 public:
  DescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  bool lower_to(rlim_t soft) {
    rlimit l = saved_;
    l.rlim_cur = soft;
    return ::setrlimit(RLIMIT_NOFILE, &l) == 0;
  }

 private:
  rlimit saved_{};
};

// Under a descriptor limit the scan's batches, which hold their files open, fit what the
// process may still open, and a batch that runs out anyway gives its files back to the plain
// calls: every file comes in as one import at a time makes it, none fails.
TEST_F(ScanStepsTest, UnderADescriptorLimitEveryFileStillComesIn) {
  for (int i = 0; i < 600; ++i)
    copy_of(AudioSpec{.format = i % 3 ? "flac" : "mp3",
                      .tags = {{"title", "T"}, {"album", "A"}},
                      .with_cover = i % 2 == 0},
            music() / fmt::format("{}/{}.{}", i / 10, i, i % 3 ? "flac" : "mp3"));
  const std::vector<fs::path> folders = {music()};
  auto reference = db::open_database(dir.path() / "reference.db");
  ASSERT_TRUE(reference);
  {
    ImportContext ctx{*reference, dir.path() / "artwork", nullptr};
    for (const auto& f : collect_audio_files(folders)) ASSERT_TRUE(import_file(ctx, f));
  }
  const auto want = rows(*reference);

  // Limits as a process with 16 descriptors open meets 40 and 256: set before the scan, on
  // eight threads that would hold 32 files each; or lowered once the first files are stored,
  // under the batch the scan made for the old limit (the scan's own thread reads, so no batch
  // is open at that moment).
  struct Case {
    const char* what;
    std::size_t free;
    bool during;
    ScanOptions options;
  } cases[] = {{"40", 24, false, {.threads = 8, .bulk_from = 1}},
               {"256", 240, false, {.threads = 8, .bulk_from = 1}},
               {"40, lowered during the scan", 24, true, {.threads = 1}}};
  for (const auto& c : cases) {
    auto conn = db::open_database(dir.path() / fmt::format("{}.db", c.what));
    ASSERT_TRUE(conn);
    fs::remove_all(dir.path() / "artwork");  // written again under the limit
    DescriptorLimit limit;
    const rlim_t soft = open_descriptors() + c.free;
    bool lowered = !c.during && limit.lower_to(soft);
    auto s = run_scan(
        *conn, folders, dir.path() / "artwork",
        [&](const ScanProgress& p) {
          if (c.during && !lowered && p.phase == ScanPhase::Scanning && p.processed > 0)
            lowered = limit.lower_to(soft);
        },
        c.options);
    ASSERT_TRUE(s) << c.what << ": " << s.error().chain();
    EXPECT_TRUE(lowered) << c.what;
    EXPECT_EQ(*s, (ScanSummary{600, 0, 0, 0, 0, 600})) << c.what;
    EXPECT_TRUE(rows(*conn) == want) << c.what;
  }
}

}  // namespace
}  // namespace cv::core::library
