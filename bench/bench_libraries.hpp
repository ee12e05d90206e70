#pragma once
// The generated libraries the view benchmarks run on: written by corvane-make-library at a
// size and a share of loved and rated tracks, marked with plays, moves and add times, kept in
// the build folder (bench-libraries) between runs; and one opened as the application opens it,
// on a copy of its own.

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/player/engine/null_output.hpp"
#include "player/player_setup.hpp"
#include "state/app_state.hpp"

extern char** environ;

namespace cv::bench {

// A library's size and its share (percent) of loved tracks and of rated ones.
struct LibraryKind {
  int tracks = 0;
  int share = 0;

  std::string name() const {
    return std::to_string(tracks / 1000) + "k/share:" + std::to_string(share);
  }
};

[[noreturn]] inline void die_bench(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::abort();
}

inline std::filesystem::path bench_bin_dir() {
  return CV_BENCH_BIN_DIR;
}

inline std::filesystem::path bench_libraries_root() {
  return bench_bin_dir().parent_path() / "bench-libraries";
}

inline void run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    die_bench("cannot run " + args[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die_bench(args[0] + " failed");
}

// Some plays, moved marks for the downloads list, and tracks added over a few days.
inline constexpr const char* kLibraryMarks =
    "UPDATE tracks SET play_count = id % 40, moved = (id % 500 = 0), last_played = CASE WHEN id "
    "% 7 = 0 THEN 1700000000 + id END, date_added = 1690000000 + id / 300; PRAGMA "
    "wal_checkpoint(TRUNCATE)";

// The folder of the cached library of `kind`, made (and marked) on first use: library.db and
// the music folder below it.
inline std::filesystem::path cached_library(const LibraryKind& kind) {
  namespace fs = std::filesystem;
  const std::string share = std::to_string(kind.share);
  const fs::path dir =
      bench_libraries_root() / ("tracks-" + std::to_string(kind.tracks) + "-loved-rated-" + share);
  const fs::path ready = dir / "library.db";
  if (fs::exists(ready)) return dir;
  const fs::path work = dir / "making";
  fs::remove_all(work);
  fs::create_directories(work);
  std::fprintf(stderr, "bench: generating %d tracks, %s %% loved and rated, in %s\n", kind.tracks,
               share.c_str(), dir.c_str());
  run_program({(bench_bin_dir() / "corvane-make-library").string(), work.string(),
               (dir / "music").string(), std::to_string(kind.tracks), "--loved", share, "--rated",
               share});
  {
    auto conn = core::db::open_database(work / "library.db");
    if (!conn) die_bench(conn.error().chain());
    if (!conn->execute_batch(kLibraryMarks)) die_bench("marking the library");
  }
  fs::rename(work / "library.db", ready);
  fs::remove_all(work);
  return dir;
}

// The downloads inbox of a cached library: one artist's folder (30 tracks at either size).
inline std::filesystem::path downloads_folder(const std::filesystem::path& library_dir) {
  return library_dir / "music" / "Artist 7";
}

// A copy of the cached library (`copy_name` beside it) opened as the application opens it,
// statistics and all, in an AppState reached through `app`.
struct AppLibrary {
  std::filesystem::path db;
  std::shared_ptr<corvane::AppState> state;
  corvane::AppHandle app;

  AppLibrary(const std::filesystem::path& library_dir, const std::string& copy_name)
      : db(library_dir / copy_name) {
    namespace fs = std::filesystem;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
    fs::copy_file(library_dir / "library.db", db);
    auto conn = core::db::open_database(db);
    if (!conn) die_bench(conn.error().chain());
    auto config = core::config::app_config_default();
    config.download_dir = downloads_folder(library_dir).string();
    auto player = corvane::make_player(std::make_shared<player::PacedNullBackend>());
    state = std::make_shared<corvane::AppState>(std::move(config), std::move(*conn),
                                                std::move(player.controller));
    app = corvane::AppHandle(nullptr, nullptr);
    app.manage(state);
  }
  ~AppLibrary() {
    app = corvane::AppHandle(nullptr, nullptr);
    state.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
  }
  AppLibrary(const AppLibrary&) = delete;
  AppLibrary& operator=(const AppLibrary&) = delete;
};

}  // namespace cv::bench
