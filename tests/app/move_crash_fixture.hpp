#pragma once
// Commands that move library files, run in the harness and killed with SIGKILL at many
// points: a home whose tracks are rated and in a playlist, the kill after the n-th change
// seen in the watched folders, and the checks that no row lost its file.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/base/process.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/organize_moves.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/scanner.hpp"
#include "support/temp_dir.hpp"

namespace corvane::move_crash {

namespace fs = std::filesystem;
namespace db = cv::core::db;

inline std::string harness_path() {
  return std::string(CV_TEST_BIN_DIR) + "/corvane-harness";
}

inline std::vector<db::OrganizeMove> pending(db::LibraryConnection& conn) {
  auto moves = db::pending_organize_moves(conn);
  EXPECT_TRUE(moves) << moves.error().chain();
  return moves.value_or(std::vector<db::OrganizeMove>{});
}

struct Seed {
  std::int64_t id = 0;
  fs::path from;
  fs::path to;
  std::string content;
  std::uint32_t rating = 0;
};

// A home with a library of a few tracks of one album in Music/in, each rated and in one
// playlist; `target_of` gives each track's place once the command has moved it.
class CrashHome {
 public:
  using TargetOf = std::function<fs::path(const CrashHome&, int)>;

  CrashHome(const fs::path& target_root, std::size_t file_size, int tracks,
            const TargetOf& target_of)
      : target_root_(target_root.empty() ? music() : target_root) {
    auto conn = db::open_database(db_path());
    EXPECT_TRUE(conn) << conn.error().chain();
    auto list = db::insert_playlist(*conn, "kept");
    EXPECT_TRUE(list);
    playlist_ = list.value_or(0);
    auto album = db::get_or_create_album(*conn, "Album", std::string("Artist"));
    EXPECT_TRUE(album);
    album_ = album.value_or(0);
    for (int i = 0; i < tracks; ++i) {
      Seed s;
      s.from = music() / "in" / fmt::format("t{}.flac", i);
      s.to = target_of(*this, i);
      s.content = fmt::format("track {}|", i);
      while (s.content.size() < file_size) s.content += s.content;
      s.rating = static_cast<std::uint32_t>(1 + i % 5);
      cv::test::write_file(s.from, s.content);
      db::NewTrack t;
      t.path = s.from.string();
      t.title = fmt::format("T{}", i);
      t.artist = "Artist";
      t.album_artist = "Artist";
      t.album = "Album";
      t.format = "FLAC";
      auto id = db::upsert_track(*conn, t);
      EXPECT_TRUE(id);
      s.id = id.value_or(0);
      EXPECT_TRUE(db::set_rating(*conn, s.id, s.rating));
      EXPECT_TRUE(db::insert_playlist_track(*conn, playlist_, s.id));
      seeds_.push_back(std::move(s));
    }
    fs::create_directories(out());
    std::string folders = "\"" + music().string() + "\"";
    if (target_root_ != music()) folders += ", \"" + target_root_.string() + "\"";
    cv::test::write_file(home_ / "config/Corvane/config.toml",
                         "music_folders = [" + folders + "]\n");
  }

  // A cover image beside the tracks, which an organise moves with the album.
  void add_cover() {
    cover_ = true;
    cv::test::write_file(music() / "in/cover.jpg", "cover image");
  }

  fs::path music() const { return home_ / "Music"; }
  fs::path out() const { return target_root_ / "out"; }
  fs::path db_path() const { return home_ / "data/Corvane/library.db"; }
  const std::vector<Seed>& seeds() const { return seeds_; }
  std::int64_t album_id() const { return album_; }

  cv::proc::Options options() const {
    cv::proc::Options o;
    o.env = {{"HOME", home_.path().string()},
             {"XDG_CONFIG_HOME", (home_ / "config").string()},
             {"XDG_DATA_HOME", (home_ / "data").string()}};
    return o;
  }

  // Where each row points now.
  std::vector<std::string> stored_paths() const {
    std::vector<std::string> paths;
    auto conn = db::open_database(db_path());
    if (!conn) return paths;
    for (const Seed& s : seeds_) {
      auto row = db::track_by_id(*conn, s.id);
      paths.push_back(row && *row ? (*row)->path : std::string());
    }
    return paths;
  }

  // Every row names an existing file with its own bytes, ratings and playlist entries are
  // all there, nothing is left in the journal and no stray file lies in the music folders.
  // Then a scan, which drops the row of a file that has gone, must keep them all.
  void expect_intact(bool all_at_targets) const {
    auto conn = db::open_database(db_path());
    ASSERT_TRUE(conn) << conn.error().chain();
    EXPECT_TRUE(pending(*conn).empty());
    std::set<std::string> named;
    for (const Seed& s : seeds_) {
      auto row = db::track_by_id(*conn, s.id);
      ASSERT_TRUE(row && *row) << "track " << s.id << " lost its row";
      const std::string& path = (*row)->path;
      named.insert(path);
      EXPECT_TRUE(path == s.from.string() || path == s.to.string()) << path;
      if (all_at_targets) {
        EXPECT_EQ(path, s.to.string());
      }
      EXPECT_EQ(cv::test::read_file(path), s.content) << path;
      EXPECT_EQ((*row)->rating, s.rating);
    }
    if (cover_) {
      // With its album: it leaves only with the album's last track.
      const bool album_left = std::ranges::none_of(named, [&](const std::string& path) {
        return fs::path(path).parent_path() == music() / "in";
      });
      const fs::path cover = (album_left ? out() : music() / "in") / "cover.jpg";
      EXPECT_EQ(cv::test::read_file(cover), "cover image") << cover;
      named.insert(cover.string());
    }
    std::set<std::string> on_disk;
    for (const fs::path& root : folders())
      for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) on_disk.insert(e.path().string());
    EXPECT_EQ(on_disk, named);

    const fs::path art = home_ / "art";
    const auto roots = folders();
    // The stand-in files are no audio: the scan's complaints about them are not the point.
    cv::log::set_sink([](std::string_view, void*) {}, nullptr);
    auto scanned = cv::core::library::run_scan(*conn, roots, art, [](const auto&) {});
    cv::log::set_sink(nullptr, nullptr);
    ASSERT_TRUE(scanned) << scanned.error().chain();
    EXPECT_EQ(scanned->removed, 0u);
    auto entries = db::load_playlist_tracks(*conn, playlist_, 1000);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), seeds_.size());
    for (const Seed& s : seeds_) {
      auto row = db::track_by_id(*conn, s.id);
      ASSERT_TRUE(row && *row);
      EXPECT_EQ((*row)->rating, s.rating);
    }
  }

 private:
  std::vector<fs::path> folders() const {
    std::vector<fs::path> f{music()};
    if (target_root_ != music()) f.push_back(target_root_);
    return f;
  }

  cv::test::TempDir home_;
  fs::path target_root_;
  bool cover_ = false;
  std::int64_t playlist_ = 0;
  std::int64_t album_ = 0;
  std::vector<Seed> seeds_;
};

// One request line of the harness.
inline std::string request_line(int id, std::string_view cmd, const nlohmann::json& args) {
  return nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
}

// Reads what the fd has into `text`; false at end of file or on error.
inline bool read_some(int fd, std::string& text) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  text.append(buf, static_cast<std::size_t>(n));
  return true;
}

enum class Outcome { Killed, Finished, Failed };

// Starts the harness, sends `requests` once it has answered a first request (id 1), and
// kills it with SIGKILL right after the `kill_after`-th change seen in the `watched` folders.
// Finished: the request with `last_id` was answered before that many changes were seen.
inline Outcome run_and_kill(const CrashHome& home, int kill_after, const std::string& requests,
                            int last_id, const std::vector<fs::path>& watched) {
  cv::proc::Options o = home.options();
  o.stdin_mode = cv::proc::Stdio::Pipe;
  o.stdout_mode = cv::proc::Stdio::Pipe;
  o.stderr_mode = cv::proc::Stdio::Null;
  auto child = cv::proc::spawn({harness_path()}, o);
  if (!child) {
    ADD_FAILURE() << child.error().chain();
    return Outcome::Failed;
  }
  const int out = child->take_fd(cv::proc::Stream::Out);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto wait_for = [&](const std::string& reply, int watch) -> int {
    while (text.find(reply) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      pollfd fds[2] = {{out, POLLIN, 0}, {watch, POLLIN, 0}};
      if (::poll(fds, watch >= 0 ? 2 : 1, 100) <= 0) continue;
      if (watch >= 0 && (fds[1].revents & POLLIN)) return 1;
      if ((fds[0].revents & (POLLIN | POLLHUP)) && !read_some(out, text)) return -1;
    }
    return 0;
  };
  Outcome outcome = Outcome::Failed;
  if (child->write_stdin("{\"id\":1,\"cmd\":\"get_app_version\"}\n") &&
      wait_for("\"id\":1", -1) == 0) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const std::uint32_t mask =
        IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;
    for (const fs::path& folder : watched) ::inotify_add_watch(watch, folder.c_str(), mask);
    (void)child->write_stdin(requests);
    const std::string last = fmt::format("\"id\":{}", last_id);
    int seen = 0;
    while (outcome == Outcome::Failed) {
      const int woke = wait_for(last, watch);
      if (woke == 0) {
        outcome = Outcome::Finished;
      } else if (woke < 0) {
        ADD_FAILURE() << "the harness neither answered nor changed anything";
        break;
      } else {
        alignas(inotify_event) char buf[8192];
        for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
          for (char* p = buf; p < buf + n;) {
            ++seen;
            p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len;
          }
        if (seen >= kill_after) {
          (void)child->kill(SIGKILL);
          outcome = Outcome::Killed;
        }
      }
    }
    ::close(watch);
  }
  ::close(out);
  if (outcome == Outcome::Finished) {
    child->close_stdin();
  } else if (outcome == Outcome::Failed) {
    (void)child->kill(SIGKILL);
  }
  (void)child->wait();
  return outcome;
}

// Runs the harness once over `requests` (its set-up first finishes what the journal holds)
// and expects every request to be answered with success.
inline void run_to_the_end(const CrashHome& home, const std::string& requests, int count) {
  auto run = cv::proc::run({harness_path()}, requests, home.options());
  ASSERT_TRUE(run) << run.error().chain();
  EXPECT_EQ(run->status.code, 0) << run->stderr_text;
  for (int id = 1; id <= count; ++id)
    EXPECT_NE(run->stdout_text.find(fmt::format("{{\"id\":{},\"ok\":true", id)), std::string::npos)
        << run->stdout_text;
}

// What a test does with each home: make it, the requests to kill, the folders whose changes
// count, and how to finish the work after the restart (false when it cannot be finished
// from where the crash left it).
struct CrashPlan {
  std::function<std::unique_ptr<CrashHome>(const fs::path& target_root)> make_home;
  std::function<std::string(const CrashHome&)> requests;
  int last_id = 2;
  std::function<std::vector<fs::path>(const CrashHome&)> watched;
  std::function<bool(const CrashHome&)> finish;
};

// Kills the requests after the 1st, 2nd, 3rd ... change until one run finishes first, so
// every step of every move is cut short once. Homes go below `target_root` when given.
inline void kill_at_every_point(const fs::path& target_root, const CrashPlan& plan) {
  int killed = 0;
  for (int kill_after = 1; kill_after < 2000; ++kill_after) {
    SCOPED_TRACE("killed after change " + std::to_string(kill_after));
    const fs::path root =
        target_root.empty() ? fs::path() : target_root / fmt::format("Music{}", kill_after);
    const std::unique_ptr<CrashHome> made = plan.make_home(root);
    const CrashHome& home = *made;
    const Outcome outcome =
        run_and_kill(home, kill_after, plan.requests(home), plan.last_id, plan.watched(home));
    ASSERT_NE(outcome, Outcome::Failed);
    // What the first start finds: never a row without its file.
    auto started = cv::proc::run({harness_path()}, "", home.options());
    ASSERT_TRUE(started && started->status.code == 0);
    home.expect_intact(outcome == Outcome::Finished);
    if (outcome == Outcome::Killed && plan.finish(home)) home.expect_intact(true);
    if (!root.empty()) fs::remove_all(root);
    if (testing::Test::HasFailure() || outcome == Outcome::Finished) break;
    ++killed;
  }
  EXPECT_GT(killed, 0);
}

}  // namespace corvane::move_crash
