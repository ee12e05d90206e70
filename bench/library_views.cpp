// Every command a library view calls when it opens, on a generated library of 100,000 tracks,
// called through the router as the window calls it (JSON reply included), beside the same
// answer's SQL run bare on a copy of the library that carries the best indexes for it.
// Each row reports both medians (ms) and their ratio, and its goal beside them (met or
// missed): within 2x of the SQL; all_tracks under 1 s and within 1.5x of the SQL that writes
// its rows as JSON too; and on a library of 500,000 tracks the process's peak during one
// all_tracks call within 2.5x of the reply's size.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/performance_indexes.hpp"
#include "cv/player/engine/null_output.hpp"
#include "generated_library.hpp"
#include "player/player_setup.hpp"
#include "router_call.hpp"
#include "state/app_state.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = cv::core::db;

constexpr int kRuns = 9;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "library_views: %s\n", why.c_str());
  std::abort();
}

// The downloads inbox: one artist's folder (25 tracks).
constexpr const char* kDownloads = "/music/artist7";

// The best indexes for each reference statement, on the reference copy only.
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
CREATE INDEX ref_issue_year ON tracks(id) WHERE year IS NULL;
CREATE INDEX ref_issue_genre ON tracks(id) WHERE genre IS NULL OR genre = '';
CREATE INDEX ref_issue_art ON tracks(id) WHERE art_path IS NULL;
CREATE INDEX ref_album_artists ON tracks(album, album_artist, artist)
  WHERE album IS NOT NULL AND album != '';
CREATE INDEX ref_moved ON tracks(moved, date_added) WHERE moved = 1;
ANALYZE;
)";

// The library `copies` times over, each copy's paths its own; the indexes go first and
// come back whole when the application opens the library (far quicker than row by row).
void grow(db::LibraryConnection& conn, int copies) {
  for (const std::string_view name : db::performance_index_names())
    if (!conn.execute_batch("DROP INDEX IF EXISTS " + std::string(name))) die("dropping indexes");
  std::string columns;
  std::string values;
  for (const auto& field : db::kTrackFields) {
    if (field.name == "id") continue;
    if (!columns.empty()) columns += ", ", values += ", ";
    columns += field.name;
    values += field.name == "path" ? std::string("path || '.' || copy.n") : std::string(field.name);
  }
  std::string copy = "SELECT 1 AS n";
  for (int n = 2; n < copies; ++n) copy += " UNION ALL SELECT " + std::to_string(n);
  if (!conn.execute_batch("BEGIN; INSERT INTO tracks(" + columns + ") SELECT " + values +
                          " FROM tracks, (" + copy + ") AS copy; COMMIT"))
    die("copying the library");
}

struct Library {
  cv::bench::GeneratedLibrary seed;
  sqlite3* ref = nullptr;
  std::shared_ptr<corvane::AppState> state;
  corvane::AppHandle app;

  explicit Library(const cv::bench::LibraryShape& shape, int copies = 1) : seed(shape) {
    if (copies > 1) grow(*seed.conn, copies);
    // Some plays, ratings, loved and moved marks for the Home and downloads lists; added over
    // a few days.
    if (!seed.conn->execute_batch(
            "UPDATE tracks SET rating = id % 6, play_count = id % 40, loved = (id % 50 = 0), "
            "moved = (id % 500 = 0), last_played = CASE WHEN id % 7 = 0 THEN 1700000000 + id END, "
            "date_added = 1690000000 + id / 300; PRAGMA wal_checkpoint(TRUNCATE)"))
      die("marking the library");
    seed.conn.reset();
    const fs::path& dir = seed.dir;
    fs::copy_file(dir / "library.db", dir / "app.db");
    // The large library runs the command alone.
    if (copies == 1) {
      fs::copy_file(dir / "library.db", dir / "reference.db");
      if (sqlite3_open(std::string(dir / "reference.db").c_str(), &ref) != SQLITE_OK)
        die("opening the reference");
      if (sqlite3_exec(ref, kReferenceIndexes, nullptr, nullptr, nullptr) != SQLITE_OK)
        die(sqlite3_errmsg(ref));
      // Read as the application reads its library: through a memory map, with a page cache
      // as large.
      if (sqlite3_exec(ref, "PRAGMA mmap_size = 1099511627776; PRAGMA cache_size = -65536", nullptr,
                       nullptr, nullptr) != SQLITE_OK)
        die(sqlite3_errmsg(ref));
    }
    auto conn = db::open_database(dir / "app.db");
    if (!conn) die(conn.error().chain());
    auto config = cv::core::config::app_config_default();
    config.download_dir = kDownloads;
    auto player = corvane::make_player(std::make_shared<cv::player::PacedNullBackend>());
    state = std::make_shared<corvane::AppState>(std::move(config), std::move(*conn),
                                                std::move(player.controller));
    app = corvane::AppHandle(nullptr, nullptr);
    app.manage(state);
  }
  ~Library() {
    state.reset();
    sqlite3_close(ref);
  }
};

// The 100,000-track library every row but the large one runs on.
std::unique_ptr<Library>& current() {
  static std::unique_ptr<Library> lib;
  return lib;
}

Library& library() {
  if (!current()) current() = std::make_unique<Library>(cv::bench::standard_library_shape());
  return *current();
}

// One call through the router; the reply's size in bytes.
size_t call(const std::string& name, const std::string& args) {
  std::string why;
  auto bytes = cv::bench::router_call(library().app, name, args, why);
  if (!bytes) die(why);
  return *bytes;
}

// The reference: prepare, step every row, read every column.
size_t reference(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(library().ref, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    die(sqlite3_errmsg(library().ref));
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

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class F>
double median_ms(F&& f, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::ranges::sort(ms);
  return ms[ms.size() / 2];
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The process's resident memory now and its high-water mark since the last reset (MB).
double status_mb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) die("reading /proc/self/status");
  char line[256];
  double kb = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atof(line + n + 1);
  std::fclose(f);
  return kb / 1024.0;
}

void reset_peak_rss() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) die("resetting the peak");
  std::fputs("5", f);
  std::fclose(f);
}

// The reference with its rows written as JSON objects, each column keyed by its name, into
// one text sized by the last run: the floor of a whole list's reply.
size_t reference_json(const std::string& sql) {
  static size_t last = 0;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(library().ref, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    die(sqlite3_errmsg(library().ref));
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

// What a row must reach: the command within `ratio` times its SQL, and under `ms` when set.
// `json`: the reference writes its rows as JSON too.
struct Goal {
  double ratio = 2;
  double ms = 0;
  bool json = false;
};

// The command and its reference alternate run by run, so load hits both alike.
void compare(benchmark::State& state, const std::string& name, const std::string& args,
             const std::string& sql, int runs = kRuns, Goal goal = {}) {
  library();
  size_t bytes = 0;
  size_t rows = 0;
  double cmd = 0;
  double ref = 0;
  double cmd_cpu = 0;
  for (auto _ : state) {
    std::vector<double> c;
    std::vector<double> r;
    std::vector<double> c_cpu;
    for (int i = 0; i < runs; ++i) {
      const double cpu0 = thread_cpu_ms();
      c.push_back(median_ms([&] { bytes = call(name, args); }, 1));
      c_cpu.push_back(thread_cpu_ms() - cpu0);
      r.push_back(median_ms([&] { rows = goal.json ? reference_json(sql) : reference(sql); }, 1));
    }
    std::ranges::sort(c);
    std::ranges::sort(r);
    std::ranges::sort(c_cpu);
    cmd = c[c.size() / 2];
    ref = r[r.size() / 2];
    cmd_cpu = c_cpu[c_cpu.size() / 2];
  }
  state.counters["cmd_ms"] = cmd;
  // The command's own CPU time: what the time to its last byte would be on an idle machine.
  state.counters["cmd_cpu_ms"] = cmd_cpu;
  state.counters["ref_ms"] = ref;
  state.counters["ratio"] = cmd / ref;
  state.counters["ref_rows"] = static_cast<double>(rows);
  state.counters["reply_kB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["peak_MB"] = peak_rss_mb();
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

#define CV_VIEW(id, name, args, sql)  \
  void BM_##id(benchmark::State& s) { \
    compare(s, name, args, sql);      \
  }                                   \
  BENCHMARK(BM_##id)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Home.
CV_VIEW(RecentlyAdded, "recently_added", R"({"limit":24})",
        "SELECT * FROM tracks ORDER BY date_added DESC, id DESC LIMIT 24")
CV_VIEW(RecentlyPlayed, "recently_played", R"({"limit":20})",
        "SELECT * FROM tracks WHERE last_played IS NOT NULL ORDER BY last_played DESC LIMIT 20")
CV_VIEW(GetStats, "get_stats", "{}",
        "SELECT (SELECT COUNT(*) FROM tracks), (SELECT COUNT(*) FROM albums), (SELECT COUNT(*) "
        "FROM artists), (SELECT COALESCE(SUM(duration_ms), 0) FROM tracks)")
// Songs.
CV_VIEW(AllTracksPagedFirst, "all_tracks_paged", R"({"offset":0,"limit":500})",
        "SELECT * FROM tracks ORDER BY title, artist LIMIT 500 OFFSET 0")
CV_VIEW(AllTracksPagedLast, "all_tracks_paged", R"({"offset":99500,"limit":500})",
        "SELECT * FROM tracks ORDER BY title, artist LIMIT 500 OFFSET 99500")
CV_VIEW(TopRated, "top_rated", R"({"limit":500})",
        "SELECT * FROM tracks WHERE rating > 0 ORDER BY rating DESC, title COLLATE NOCASE "
        "LIMIT 500")
CV_VIEW(LovedTracks, "loved_tracks", R"({"limit":500})",
        "SELECT * FROM tracks WHERE loved = 1 ORDER BY title COLLATE NOCASE LIMIT 500")
// Albums, artists, album artists.
CV_VIEW(ListAlbums, "list_albums", "{}",
        "SELECT a.id, a.title, a.artist, a.year, COALESCE(a.art_path, MAX(t.art_path)), "
        "COUNT(t.id), COALESCE(SUM(t.duration_ms), 0), COUNT(DISTINCT t.artist) FROM albums a "
        "LEFT JOIN tracks t ON t.album = a.title GROUP BY a.id ORDER BY "
        "COALESCE(MAX(t.sort_album), a.title) COLLATE NOCASE")
CV_VIEW(ListArtists, "list_artists", "{}",
        "SELECT a.id, a.name, COUNT(t.id), COUNT(DISTINCT t.album) FROM artists a LEFT JOIN "
        "tracks t ON t.artist = a.name GROUP BY a.id ORDER BY COALESCE(MAX(t.sort_artist), "
        "a.name) COLLATE NOCASE")
CV_VIEW(ListAlbumArtists, "list_album_artists", "{}",
        "SELECT album_artist, COUNT(DISTINCT album), COUNT(*) FROM tracks WHERE album_artist IS "
        "NOT NULL AND album_artist != '' GROUP BY album_artist ORDER BY "
        "COALESCE(MAX(sort_album_artist), album_artist) COLLATE NOCASE")
// Genres, decades, formats.
CV_VIEW(ListGenres, "list_genres", "{}",
        "SELECT genre, album, COUNT(*) FROM tracks WHERE genre IS NOT NULL GROUP BY genre, album")
CV_VIEW(ListDecades, "list_decades", "{}",
        "SELECT (year / 10) * 10 AS decade, COUNT(*), COUNT(DISTINCT album) FROM tracks WHERE "
        "year IS NOT NULL GROUP BY decade ORDER BY decade")
CV_VIEW(ListFormats, "list_formats", "{}",
        "SELECT format, COUNT(*), COUNT(DISTINCT album) FROM tracks GROUP BY format ORDER BY "
        "format")
CV_VIEW(GenreTracks, "genre_tracks", R"({"name":"Jazz"})",
        "SELECT * FROM tracks WHERE genre LIKE '%Jazz%' ORDER BY album COLLATE NOCASE, disc_no, "
        "track_no")
// Search: the common word of the generated titles, in a fifth of the library.
// The best: the matches tested along the title order, until the limit is reached.
CV_VIEW(SearchAdvancedLove, "search_advanced", R"({"query":"love","limit":100})",
        "SELECT * FROM tracks INDEXED BY ref_title_nocase WHERE id IN (SELECT rowid FROM "
        "tracks_fts WHERE tracks_fts MATCH '\"love\"*') ORDER BY title COLLATE NOCASE, artist "
        "LIMIT 100")
// The best: the ranked ids from the full-text table, then their rows. Ranking every match
// is the floor: "SELECT rowid, bm25(tracks_fts) ..." alone costs about as much.
CV_VIEW(SearchTracksLove, "search_tracks", R"({"query":"love","limit":200})",
        "SELECT t.* FROM (SELECT rowid AS id FROM tracks_fts WHERE tracks_fts MATCH '\"love\"' "
        "ORDER BY rank LIMIT 200) r JOIN tracks t ON t.id = r.id")
// A word in a few titles only: the ranking is cheap, reading the rows is the cost.
CV_VIEW(SearchTracksRare, "search_tracks", R"({"query":"album 1234","limit":200})",
        "SELECT t.* FROM (SELECT rowid AS id FROM tracks_fts WHERE tracks_fts MATCH "
        "'\"album 1234\"' ORDER BY rank LIMIT 200) r JOIN tracks t ON t.id = r.id")
// Folders, health, duplicates, downloads.
CV_VIEW(FolderChildrenRoot, "folder_children", "{}", "SELECT path FROM tracks")
// Every check's statement, each from its index.
CV_VIEW(LibraryIssues, "library_issues", "{}",
        "SELECT * FROM (SELECT id, title, artist FROM tracks WHERE artist IS NULL OR artist = '' "
        "LIMIT 500) UNION ALL SELECT * FROM (SELECT id, title, artist FROM tracks WHERE album IS "
        "NULL OR album = '' LIMIT 500) UNION ALL SELECT * FROM (SELECT id, title, artist FROM "
        "tracks WHERE year IS NULL ORDER BY id LIMIT 500) UNION ALL SELECT * FROM (SELECT id, "
        "title, artist FROM tracks WHERE genre IS NULL OR genre = '' ORDER BY id LIMIT 500) "
        "UNION ALL SELECT * FROM (SELECT id, title, artist FROM tracks WHERE duration_ms = 0 "
        "ORDER BY id LIMIT 500) UNION ALL SELECT * FROM (SELECT id, title, artist FROM tracks "
        "WHERE title LIKE 'Track %' OR title LIKE 'Untitled%' OR title LIKE 'Audio Track%' ORDER "
        "BY id LIMIT 500) UNION ALL SELECT * FROM (SELECT id, title, artist FROM tracks WHERE "
        "art_path IS NULL ORDER BY id LIMIT 500) UNION ALL SELECT * FROM (SELECT id, title, "
        "artist FROM tracks WHERE unavailable = 1 ORDER BY id LIMIT 500) UNION ALL SELECT * FROM "
        "(SELECT id, title, artist FROM tracks WHERE album IS NOT NULL AND album != '' AND album "
        "IN (SELECT album FROM tracks WHERE album IS NOT NULL AND album != '' GROUP BY album "
        "HAVING COUNT(DISTINCT COALESCE(album_artist, artist, '')) > 1) ORDER BY album, id LIMIT "
        "500)")
CV_VIEW(Duplicates, "duplicates", "{}",
        "SELECT * FROM tracks WHERE (LOWER(title), COALESCE(LOWER(artist), ''), "
        "COALESCE(LOWER(album), '')) IN (SELECT LOWER(title), COALESCE(LOWER(artist), ''), "
        "COALESCE(LOWER(album), '') FROM tracks GROUP BY 1, 2, 3 HAVING COUNT(*) > 1) ORDER BY "
        "title COLLATE NOCASE, artist, path")
// The inbox as a range of the path index, and the moved tracks; the command also looks at
// each inbox file (none of them exist here).
CV_VIEW(DownloadsList, "downloads_list", "{}",
        "SELECT * FROM (SELECT * FROM tracks WHERE path >= '/music/artist7/' AND path < "
        "'/music/artist70' ORDER BY date_added DESC, id DESC) UNION ALL SELECT * FROM (SELECT * "
        "FROM tracks WHERE moved = 1 ORDER BY date_added DESC, id DESC)")

// The whole list: against the SQL that also writes its rows as JSON.
void BM_AllTracks(benchmark::State& s) {
  compare(s, "all_tracks", "{}", "SELECT * FROM tracks ORDER BY title, artist", 5,
          {.ratio = 1.5, .ms = 1000, .json = true});
}
BENCHMARK(BM_AllTracks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole list of 500,000 tracks, on its own library (the 100,000 one is gone first): the
// process's peak during the call beside the reply's size.
void BM_AllTracksPeak500k(benchmark::State& s) {
  current().reset();
  current() = std::make_unique<Library>(cv::bench::standard_library_shape(), 5);
  malloc_trim(0);
  size_t bytes = 0;
  double base = 0;
  double peak = 0;
  double ms = 0;
  for (auto _ : s) {
    // Once to warm the pages as a second opening of the view would find them, then measured.
    (void)call("all_tracks", "{}");
    malloc_trim(0);
    base = status_mb("VmRSS");
    reset_peak_rss();
    ms = median_ms([&] { bytes = call("all_tracks", "{}"); }, 1);
    peak = status_mb("VmHWM");
  }
  const double reply = static_cast<double>(bytes) / (1024.0 * 1024.0);
  s.counters["cmd_ms"] = ms;
  s.counters["reply_MB"] = reply;
  s.counters["before_MB"] = base;
  s.counters["peak_MB"] = peak;
  s.counters["peak_ratio"] = peak / reply;
  s.SetLabel(std::string("goal: peak within 2.5x of the reply") +
             (peak <= 2.5 * reply ? " (met)" : " (missed)"));
  current().reset();
}
BENCHMARK(BM_AllTracksPeak500k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
