// Every command a library view calls when it opens, called through the router as the window
// calls it (JSON reply included), beside the same answer's SQL run bare on a copy of the
// library that carries the best indexes for it and full statistics. The libraries are
// corvane-make-library's, of 100,000 and 500,000 tracks with 0 %, 10 % and 50 % of them
// loved and rated; the application's copy is opened as the application opens it, so it runs
// on the statistics the application takes. Command and reference alternate round by round;
// each row reports both medians (ms), their ratio and the quartiles of the rounds' ratios,
// the machine's load, and the goal beside them (met or missed): within 2x of the SQL;
// all_tracks within 1.5x of the SQL that writes its rows as JSON too, and at 100,000 tracks
// under 1 s. Last, at 500,000 tracks, the application itself (the console harness) opens the
// library, shows every view once and answers all_tracks twice: the peak of its whole
// process within 2.5x of the reply's size.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_libraries.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/process.hpp"
#include "harness_run.hpp"
#include "library_view_calls.hpp"
#include "rounds.hpp"
#include "router_call.hpp"

namespace {

namespace fs = std::filesystem;
using cv::bench::die_bench;
using cv::bench::LibraryKind;
using cv::bench::note_load;
using cv::bench::note_spread;
using cv::bench::quantile;

constexpr int kRuns = 9;
constexpr int kWholeListRuns = 5;
constexpr int kSizes[] = {100'000, 500'000};
constexpr int kShares[] = {0, 10, 50};

// The best indexes for each reference statement, on the reference copy only (beside those the
// library was written with), and statistics of every row.
constexpr const char* kReferenceIndexes = R"(
CREATE INDEX ref_added ON tracks(date_added, id);
CREATE INDEX ref_played ON tracks(last_played);
CREATE INDEX ref_title_artist ON tracks(title, artist);
CREATE INDEX ref_title_nocase ON tracks(title COLLATE NOCASE, artist);
CREATE INDEX ref_duration ON tracks(duration_ms);
CREATE INDEX ref_genre_album ON tracks(genre, album);
CREATE INDEX ref_year_album ON tracks(year, album);
CREATE INDEX ref_format_album ON tracks(format, album);
CREATE INDEX ref_artist_cover ON tracks(artist, album, sort_artist);
CREATE INDEX ref_album_cover ON tracks(album, artist, art_path, sort_album, duration_ms);
CREATE INDEX ref_album_artist_cover ON tracks(album_artist, album, sort_album_artist);
CREATE INDEX ref_top_rated ON tracks(rating DESC, title COLLATE NOCASE);
CREATE INDEX ref_loved ON tracks(loved, title COLLATE NOCASE);
CREATE INDEX ref_genre_order ON tracks(album COLLATE NOCASE, disc_no, track_no, id, genre);
CREATE INDEX ref_issue_artist ON tracks(id) WHERE artist IS NULL OR artist = '';
CREATE INDEX ref_issue_album ON tracks(id) WHERE album IS NULL OR album = '';
CREATE INDEX ref_issue_year ON tracks(id) WHERE year IS NULL;
CREATE INDEX ref_issue_genre ON tracks(id) WHERE genre IS NULL OR genre = '';
CREATE INDEX ref_issue_generic ON tracks(id)
  WHERE title LIKE 'Track %' OR title LIKE 'Untitled%' OR title LIKE 'Audio Track%';
CREATE INDEX ref_issue_art ON tracks(id) WHERE art_path IS NULL;
CREATE INDEX ref_issue_unavailable ON tracks(id) WHERE unavailable = 1;
CREATE INDEX ref_album_artists ON tracks(album, album_artist, artist)
  WHERE album IS NOT NULL AND album != '';
CREATE INDEX ref_path ON tracks(path);
CREATE INDEX ref_moved ON tracks(moved, date_added) WHERE moved = 1;
PRAGMA analysis_limit = 0;
ANALYZE;
)";

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The reference copy of a cached library, made once for the index list above.
fs::path reference_copy(const fs::path& dir) {
  const fs::path ready =
      dir /
      ("reference-" + std::to_string(std::hash<std::string_view>{}(kReferenceIndexes)) + ".db");
  if (fs::exists(ready)) return ready;
  const fs::path work = dir / "reference-making.db";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work.string() + suffix);
  fs::copy_file(dir / "library.db", work);
  sqlite3* db = nullptr;
  if (sqlite3_open(work.c_str(), &db) != SQLITE_OK) die_bench("opening the reference");
  std::fprintf(stderr, "library_views: indexing the reference in %s\n", dir.c_str());
  const std::string sql = std::string(kReferenceIndexes) + "PRAGMA wal_checkpoint(TRUNCATE);";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    die_bench(sqlite3_errmsg(db));
  sqlite3_close(db);
  fs::rename(work, ready);
  return ready;
}

struct Library {
  LibraryKind kind;
  fs::path dir;
  cv::bench::AppLibrary opened;
  sqlite3* ref = nullptr;

  explicit Library(const LibraryKind& k)
      : kind(k), dir(cv::bench::cached_library(k)), opened(dir, "views.db") {
    const fs::path reference = reference_copy(dir);
    if (sqlite3_open_v2(reference.c_str(), &ref, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      die_bench("opening the reference");
    // Read as the application reads its library: through a memory map, with a page cache
    // as large.
    if (sqlite3_exec(ref, "PRAGMA mmap_size = 1099511627776; PRAGMA cache_size = -65536", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
      die_bench(sqlite3_errmsg(ref));
  }
  ~Library() { sqlite3_close(ref); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

std::unique_ptr<Library>& open_library() {
  static std::unique_ptr<Library> lib;
  return lib;
}

// One library open at a time: the rows are registered library by library.
Library& library(const LibraryKind& kind) {
  auto& lib = open_library();
  if (!lib || lib->kind.tracks != kind.tracks || lib->kind.share != kind.share) {
    lib.reset();
    lib = std::make_unique<Library>(kind);
  }
  return *lib;
}

// The reference of each view, for one library.
std::string reference_sql(const std::string& id, const Library& lib) {
  const std::string downloads = cv::bench::downloads_folder(lib.dir).string();
  const std::map<std::string, std::string> sql = {
      {"RecentlyAdded", "SELECT * FROM tracks ORDER BY date_added DESC, id DESC LIMIT 24"},
      {"RecentlyPlayed",
       "SELECT * FROM tracks WHERE last_played IS NOT NULL ORDER BY last_played DESC LIMIT 20"},
      {"GetStats",
       "SELECT (SELECT COUNT(*) FROM tracks), (SELECT COUNT(*) FROM albums), (SELECT COUNT(*) "
       "FROM artists), (SELECT COALESCE(SUM(duration_ms), 0) FROM tracks)"},
      {"AllTracksPagedFirst", "SELECT * FROM tracks ORDER BY title, artist LIMIT 500 OFFSET 0"},
      {"AllTracksPagedLast", "SELECT * FROM tracks ORDER BY title, artist LIMIT 500 OFFSET " +
                                 std::to_string(lib.kind.tracks - 500)},
      {"TopRated",
       "SELECT * FROM tracks INDEXED BY ref_top_rated WHERE rating > 0 ORDER BY rating DESC, "
       "title COLLATE NOCASE LIMIT 500"},
      {"LovedTracks",
       "SELECT * FROM tracks INDEXED BY ref_loved WHERE loved = 1 ORDER BY title COLLATE NOCASE "
       "LIMIT 500"},
      {"ListAlbums",
       "SELECT a.id, a.title, a.artist, a.year, COALESCE(a.art_path, MAX(t.art_path)), "
       "COUNT(t.id), COALESCE(SUM(t.duration_ms), 0), COUNT(DISTINCT t.artist) FROM albums a "
       "LEFT JOIN tracks t ON t.album = a.title GROUP BY a.id ORDER BY "
       "COALESCE(MAX(t.sort_album), a.title) COLLATE NOCASE"},
      {"ListArtists",
       "SELECT a.id, a.name, COUNT(t.id), COUNT(DISTINCT t.album) FROM artists a LEFT JOIN "
       "tracks t ON t.artist = a.name GROUP BY a.id ORDER BY COALESCE(MAX(t.sort_artist), "
       "a.name) COLLATE NOCASE"},
      {"ListAlbumArtists",
       "SELECT album_artist, COUNT(DISTINCT album), COUNT(*) FROM tracks WHERE album_artist IS "
       "NOT NULL AND album_artist != '' GROUP BY album_artist ORDER BY "
       "COALESCE(MAX(sort_album_artist), album_artist) COLLATE NOCASE"},
      {"ListGenres",
       "SELECT genre, album, COUNT(*) FROM tracks WHERE genre IS NOT NULL GROUP BY genre, album"},
      {"ListDecades",
       "SELECT (year / 10) * 10 AS decade, COUNT(*), COUNT(DISTINCT album) FROM tracks WHERE "
       "year IS NOT NULL GROUP BY decade ORDER BY decade"},
      {"ListFormats",
       "SELECT format, COUNT(*), COUNT(DISTINCT album) FROM tracks GROUP BY format ORDER BY "
       "format"},
      {"GenreTracks",
       "SELECT * FROM tracks WHERE genre LIKE '%Jazz%' ORDER BY album COLLATE NOCASE, disc_no, "
       "track_no"},
      // The matches tested along the title order, until the limit is reached.
      {"SearchAdvancedLove",
       "SELECT * FROM tracks INDEXED BY ref_title_nocase WHERE id IN (SELECT rowid FROM "
       "tracks_fts WHERE tracks_fts MATCH '\"love\"*') ORDER BY title COLLATE NOCASE, artist "
       "LIMIT 100"},
      // The ranked ids from the full-text table, then their rows. Ranking every match is the
      // floor: "SELECT rowid, bm25(tracks_fts) ..." alone costs about as much.
      {"SearchTracksLove",
       "SELECT t.* FROM (SELECT rowid AS id FROM tracks_fts WHERE tracks_fts MATCH '\"love\"' "
       "ORDER BY rank LIMIT 200) r JOIN tracks t ON t.id = r.id"},
      // A phrase of one album's tracks: the ranking is cheap, reading the rows is the cost.
      {"SearchTracksRare",
       "SELECT t.* FROM (SELECT rowid AS id FROM tracks_fts WHERE tracks_fts MATCH "
       "'\"album 1234\"' ORDER BY rank LIMIT 200) r JOIN tracks t ON t.id = r.id"},
      {"FolderChildrenRoot", "SELECT path FROM tracks"},
      // Every check's statement, each from its index.
      {"LibraryIssues",
       "SELECT * FROM (SELECT id, title, artist FROM tracks INDEXED BY ref_issue_artist WHERE "
       "artist IS NULL OR artist = '' ORDER BY id LIMIT 500) UNION ALL SELECT * FROM (SELECT id, "
       "title, artist FROM tracks INDEXED BY ref_issue_album WHERE album IS NULL OR album = '' "
       "ORDER BY id LIMIT 500) UNION ALL SELECT * FROM (SELECT id, title, artist FROM tracks "
       "INDEXED BY ref_issue_year WHERE year IS NULL ORDER BY id LIMIT 500) UNION ALL SELECT * "
       "FROM (SELECT id, title, artist FROM tracks INDEXED BY ref_issue_genre WHERE genre IS NULL "
       "OR genre = '' ORDER BY id LIMIT 500) UNION ALL SELECT * FROM (SELECT id, title, artist "
       "FROM tracks INDEXED BY ref_duration WHERE duration_ms = 0 ORDER BY id LIMIT 500) UNION "
       "ALL SELECT * FROM (SELECT id, title, artist FROM tracks INDEXED BY ref_issue_generic "
       "WHERE title LIKE 'Track %' OR title LIKE 'Untitled%' OR title LIKE 'Audio Track%' ORDER "
       "BY id LIMIT 500) UNION ALL SELECT * FROM (SELECT id, title, artist FROM tracks INDEXED "
       "BY ref_issue_art WHERE art_path IS NULL ORDER BY id LIMIT 500) UNION ALL SELECT * FROM "
       "(SELECT id, title, artist FROM tracks INDEXED BY ref_issue_unavailable WHERE "
       "unavailable = 1 ORDER BY id LIMIT 500) UNION ALL SELECT * FROM (SELECT id, title, "
       "artist FROM tracks WHERE album IS NOT NULL AND album != '' AND album IN (SELECT album "
       "FROM tracks INDEXED BY ref_album_artists WHERE album IS NOT NULL AND album != '' GROUP "
       "BY album HAVING COUNT(DISTINCT COALESCE(album_artist, artist, '')) > 1) ORDER BY album, "
       "id LIMIT 500)"},
      {"Duplicates",
       "SELECT * FROM tracks WHERE (LOWER(title), COALESCE(LOWER(artist), ''), "
       "COALESCE(LOWER(album), '')) IN (SELECT LOWER(title), COALESCE(LOWER(artist), ''), "
       "COALESCE(LOWER(album), '') FROM tracks GROUP BY 1, 2, 3 HAVING COUNT(*) > 1) ORDER BY "
       "title COLLATE NOCASE, artist, path"},
      // The inbox as a range of the path index, and the moved tracks; the command also looks
      // at each inbox file (none of them exist here).
      {"DownloadsList",
       "SELECT * FROM (SELECT * FROM tracks WHERE path >= " + quoted(downloads + "/") +
           " AND path < " + quoted(downloads + "0") +
           " ORDER BY date_added DESC, id DESC) UNION ALL SELECT * FROM (SELECT * FROM tracks "
           "INDEXED BY ref_moved WHERE moved = 1 ORDER BY date_added DESC, id DESC)"},
      {"AllTracks", "SELECT * FROM tracks ORDER BY title, artist"},
  };
  const auto it = sql.find(id);
  if (it == sql.end()) die_bench("no reference for " + id);
  return it->second;
}

// One call through the router; the reply's size in bytes.
size_t call(Library& lib, const std::string& name, const std::string& args) {
  std::string why;
  auto bytes = cv::bench::router_call(lib.opened.app, name, args, why);
  if (!bytes) die_bench(why);
  return *bytes;
}

// The reference: prepare, step every row, read every column.
size_t reference(sqlite3* ref, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(ref, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    die_bench(sqlite3_errmsg(ref));
  size_t rows = 0;
  const int n = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < n; ++i) {
      if (sqlite3_column_type(stmt, i) == SQLITE_TEXT)
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
      else
        benchmark::DoNotOptimize(sqlite3_column_int64(stmt, i));
    }
  }
  sqlite3_finalize(stmt);
  return rows;
}

// The reference with its rows written as JSON objects, each column keyed by its name, into
// one text sized by the last run: the floor of a whole list's reply.
size_t reference_json(sqlite3* ref, const std::string& sql) {
  static size_t last = 0;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(ref, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    die_bench(sqlite3_errmsg(ref));
  std::string out;
  out.reserve(last);
  const int n = sqlite3_column_count(stmt);
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i)
    keys.push_back((i == 0 ? "\"" : ",\"") + std::string(sqlite3_column_name(stmt, i)) + "\":");
  out.push_back('[');
  size_t rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    if (rows++ > 0) out.push_back(',');
    out.push_back('{');
    for (int i = 0; i < n; ++i) {
      out += keys[static_cast<size_t>(i)];
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_TEXT:
          cv::json::write_string(
              out, std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                    static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
          break;
        case SQLITE_INTEGER:
          cv::json::write_i64(out, sqlite3_column_int64(stmt, i));
          break;
        case SQLITE_FLOAT:
          cv::json::write_f64(out, sqlite3_column_double(stmt, i));
          break;
        default:
          out += "null";
      }
    }
    out.push_back('}');
  }
  out.push_back(']');
  sqlite3_finalize(stmt);
  last = out.size();
  benchmark::DoNotOptimize(out.data());
  return rows;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class F>
double wall_ms(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// What a row must reach: the command within `ratio` times its SQL, and under `ms` when set.
// `json`: the reference writes its rows as JSON too.
struct Goal {
  double ratio = 2;
  double ms = 0;
  bool json = false;
};

// The command and its reference alternate run by run, so load hits both alike.
void compare(benchmark::State& state, const LibraryKind& kind, const cv::bench::ViewCall& view,
             int runs, Goal goal) {
  Library& lib = library(kind);
  const std::string args = view.args(kind.tracks);
  const std::string sql = reference_sql(view.id, lib);
  size_t bytes = 0;
  size_t rows = 0;
  std::vector<double> c;
  std::vector<double> r;
  std::vector<double> ratios;
  std::vector<double> c_cpu;
  for (auto _ : state) {
    // One round first, as a window that has shown the view before finds the caches.
    (void)call(lib, view.command, args);
    rows = goal.json ? reference_json(lib.ref, sql) : reference(lib.ref, sql);
    for (int i = 0; i < runs; ++i) {
      const double cpu0 = thread_cpu_ms();
      c.push_back(wall_ms([&] { bytes = call(lib, view.command, args); }));
      c_cpu.push_back(thread_cpu_ms() - cpu0);
      r.push_back(wall_ms(
          [&] { rows = goal.json ? reference_json(lib.ref, sql) : reference(lib.ref, sql); }));
      ratios.push_back(c.back() / r.back());
    }
  }
  const double cmd = quantile(c, 0.5);
  const double ref = quantile(r, 0.5);
  const double cmd_cpu = quantile(c_cpu, 0.5);
  state.counters["cmd_ms"] = cmd;
  // The command's own CPU time: what the time to its last byte would be on an idle machine.
  state.counters["cmd_cpu_ms"] = cmd_cpu;
  state.counters["ref_ms"] = ref;
  state.counters["ratio"] = cmd / ref;
  note_spread(state, "ratio", ratios);
  state.counters["ref_rows"] = static_cast<double>(rows);
  state.counters["reply_kB"] = static_cast<double>(bytes) / 1024.0;
  note_load(state);
  const bool met = cmd <= goal.ratio * ref && (goal.ms == 0 || cmd < goal.ms);
  // Under load the time to the last byte waits for a core; the CPU time shows the work.
  if (goal.ms > 0)
    state.counters["under_ms_by_cpu"] = cmd <= goal.ratio * ref && cmd_cpu < goal.ms ? 1 : 0;
  char ratio[16];
  std::snprintf(ratio, sizeof ratio, "%g", goal.ratio);
  std::string label = "goal: within " + std::string(ratio) + "x";
  if (goal.json) label += " of the SQL with its rows as JSON";
  if (goal.ms > 0) label += ", under " + std::to_string(static_cast<int>(goal.ms)) + " ms";
  state.SetLabel(label + (met ? " (met)" : " (missed)"));
}

// VmHWM of a running process, MB.
double peak_mb_of(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) die_bench("reading " + path);
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
  std::fclose(f);
  return kb / 1024.0;
}

// The application (the console harness) on a copy of the library: every view once, then the
// whole list twice; the peak of its whole process, from its start, after the views and after
// the lists, beside the reply.
void whole_list_peak(benchmark::State& state, const LibraryKind& kind) {
  open_library().reset();
  const fs::path dir = cv::bench::cached_library(kind);
  const fs::path home = cv::bench::make_temp_dir();
  fs::create_directories(home / "data" / "Corvane");
  fs::create_directories(home / "config");
  fs::copy_file(dir / "library.db", home / "data" / "Corvane" / "library.db");
  constexpr int kFirstList = 1000;
  std::string requests;
  int id = 0;
  for (const cv::bench::ViewCall& v : cv::bench::kViewCalls)
    if (!v.whole_list)
      requests += R"({"id":)" + std::to_string(++id) + R"(,"cmd":")" + v.command + R"(","args":)" +
                  v.args(kind.tracks) + "}\n";
  for (int i = 0; i < 2; ++i)
    requests += R"({"id":)" + std::to_string(kFirstList + i) +
                R"(,"cmd":"all_tracks","args":{}})"
                "\n";
  double views_peak = 0;
  double peak = 0;
  size_t reply = 0;
  for (auto _ : state) {
    cv::proc::Options options = cv::bench::harness_options(home);
    options.stdout_mode = cv::proc::Stdio::Pipe;
    options.stderr_mode = cv::proc::Stdio::Null;
    auto app = cv::proc::spawn({cv::bench::harness_program().string()}, options);
    if (!app) die_bench("starting the harness: " + app.error().chain());
    if (!app->write_stdin(requests)) die_bench("writing to the harness");
    const std::string last_view = R"({"id":)" + std::to_string(id) + ",";
    const std::string first_list = R"({"id":)" + std::to_string(kFirstList) + ",";
    const std::string second_list = R"({"id":)" + std::to_string(kFirstList + 1) + ",";
    // Each reply is read while the application still runs (its input stays open); only the
    // start of a line and its length are kept, a whole list is hundreds of megabytes.
    const int fd = app->take_fd(cv::proc::Stream::Out);
    std::string head;
    size_t length = 0;
    char buf[1 << 16];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        die_bench("reading the harness");
      }
      for (const char c : std::string_view(buf, static_cast<size_t>(n))) {
        if (c != '\n') {
          if (head.size() < 32) head += c;
          ++length;
          continue;
        }
        if (head.starts_with(last_view)) views_peak = peak_mb_of(app->pid());
        if (head.starts_with(first_list)) reply = length - first_list.size();
        if (head.starts_with(second_list)) {
          peak = peak_mb_of(app->pid());
          app->close_stdin();
        }
        head.clear();
        length = 0;
      }
    }
    ::close(fd);
    (void)app->wait();
  }
  fs::remove_all(home);
  // The line is {"id":N,"ok":true,"result":[...]}: the reply is the array.
  const double reply_mb =
      static_cast<double>(reply - std::strlen(R"("ok":true,"result":})")) / (1024.0 * 1024.0);
  state.counters["views_peak_MB"] = views_peak;
  state.counters["peak_MB"] = peak;
  state.counters["reply_MB"] = reply_mb;
  state.counters["peak_ratio"] = peak / reply_mb;
  note_load(state);
  state.SetLabel(std::string("goal: whole process peak within 2.5x of the reply") +
                 (peak <= 2.5 * reply_mb ? " (met)" : " (missed)"));
}

// Library by library, so that each is opened once.
const int kRegistered = [] {
  for (const int tracks : kSizes)
    for (const int share : kShares) {
      const LibraryKind kind{tracks, share};
      for (const cv::bench::ViewCall& v : cv::bench::kViewCalls) {
        Goal goal;
        if (v.whole_list) goal = {.ratio = 1.5, .ms = tracks == 100'000 ? 1000.0 : 0, .json = true};
        const int runs = v.whole_list ? kWholeListRuns : kRuns;
        benchmark::RegisterBenchmark(
            ("BM_" + std::string(v.id) + "/" + kind.name()).c_str(),
            [kind, v, runs, goal](benchmark::State& s) { compare(s, kind, v, runs, goal); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  for (const int share : kShares) {
    const LibraryKind kind{500'000, share};
    benchmark::RegisterBenchmark(("BM_AllTracksPeak/" + kind.name()).c_str(),
                                 [kind](benchmark::State& s) { whole_list_peak(s, kind); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return 0;
}();

}  // namespace
