// Organising that survives a crash: the start-up that finishes or undoes what the move journal
// holds, and organise runs of the harness killed with SIGKILL at many points, on one file
// system and across two.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/base/process.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/organize_moves.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/scanner.hpp"
#include "organize/track_move.hpp"
#include "organize_fixture.hpp"

namespace corvane::organize_fixture {
namespace {

using Json = nlohmann::json;

std::vector<db::OrganizeMove> pending(db::LibraryConnection& conn) {
  auto moves = db::pending_organize_moves(conn);
  EXPECT_TRUE(moves) << moves.error().chain();
  return moves.value_or(std::vector<db::OrganizeMove>{});
}

// What a crash left on disk for one journalled move of a.flac to out/a.flac.
struct Leftover {
  const char* what;
  bool at_source;
  enum { Nothing, SameBytes, SameFile, OtherFile, Partial } at_target;
  bool row = true;
  // Where the row must name afterwards, and which files must be there.
  bool row_at_target;
};

class Recovery : public OrganizeFixture {
 protected:
  fs::path music_ = home_ / "Music";
};

TEST_F(Recovery, StartUpFinishesOrDropsEveryJournalledMove) {
  const Leftover cases[] = {
      {"renamed, row not yet updated", false, Leftover::Nothing, true, true},
      {"never moved", true, Leftover::Nothing, true, false},
      {"copy cut short", true, Leftover::Partial, true, false},
      {"copy in place, source not yet removed", true, Leftover::SameBytes, true, true},
      {"linked, source not yet unlinked", true, Leftover::SameFile, true, true},
      {"another file took the target", true, Leftover::OtherFile, true, false},
      {"the track has gone", false, Leftover::Nothing, false, false},
  };
  for (const Leftover& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path from = music_ / "a.flac", to = music_ / "out/a.flac";
    fs::remove_all(music_);
    sql("DELETE FROM tracks");
    const std::int64_t id = add_track(from, {.title = "A"});
    ASSERT_TRUE(db::set_rating(*state_->library.lock(), id, 4));
    auto move = db::record_organize_move(*state_->library.lock(), id, from.string(), to.string());
    ASSERT_TRUE(move);
    const fs::path part = organize::move_temp_path(to.parent_path(), *move);
    fs::create_directories(to.parent_path());
    switch (c.at_target) {
      case Leftover::Nothing:
        if (!c.at_source) fs::rename(from, to);
        break;
      case Leftover::SameBytes:
        fs::copy_file(from, to);
        break;
      case Leftover::SameFile:
        fs::create_hard_link(from, to);
        break;
      case Leftover::OtherFile:
        cv::test::write_file(to, "another file");
        break;
      case Leftover::Partial:
        cv::test::write_file(part, "half");
        break;
    }
    if (!c.row) sql("DELETE FROM tracks WHERE id = " + std::to_string(id));

    auto recovered = organize::recover_interrupted_moves(*state_);
    ASSERT_TRUE(recovered) << recovered.error().chain();
    EXPECT_EQ(*recovered, c.row_at_target ? 1u : 0u);
    EXPECT_TRUE(pending(*state_->library.lock()).empty());
    EXPECT_FALSE(fs::exists(part));
    if (!c.row) {
      EXPECT_FALSE(has_row(id));
      EXPECT_TRUE(fs::exists(to));
      continue;
    }
    const fs::path named = c.row_at_target ? to : from;
    EXPECT_EQ(track_path(id), named.string());
    EXPECT_EQ(cv::test::read_file(named), from.string());
    EXPECT_EQ(db::track_by_id(*state_->library.lock(), id).value()->rating, 4u);
    // A finished move leaves one file; a dropped one leaves what was there.
    if (c.row_at_target) {
      EXPECT_FALSE(fs::exists(from));
    }
    if (c.at_target == Leftover::OtherFile) {
      EXPECT_EQ(cv::test::read_file(to), "another file");
    }
  }
}

// --- The harness killed mid-organise --------------------------------------------------

std::string harness_path() {
  return std::string(CV_TEST_BIN_DIR) + "/corvane-harness";
}

struct Seed {
  std::int64_t id = 0;
  fs::path from;
  fs::path to;
  std::string content;
  std::uint32_t rating = 0;
};

// A home with a library of a few tracks, each rated and in one playlist, and the plan that
// moves them all into `target_root`/out.
class CrashHome {
 public:
  CrashHome(const fs::path& target_root, std::size_t file_size, int tracks)
      : target_root_(target_root.empty() ? music() : target_root) {
    auto conn = db::open_database(db_path());
    EXPECT_TRUE(conn) << conn.error().chain();
    auto list = db::insert_playlist(*conn, "kept");
    EXPECT_TRUE(list);
    playlist_ = list.value_or(0);
    for (int i = 0; i < tracks; ++i) {
      Seed s;
      s.from = music() / "in" / fmt::format("t{}.flac", i);
      s.to = out() / fmt::format("{:02} - T{}.flac", i, i);
      s.content = fmt::format("track {}|", i);
      while (s.content.size() < file_size) s.content += s.content;
      s.rating = static_cast<std::uint32_t>(1 + i % 5);
      cv::test::write_file(s.from, s.content);
      db::NewTrack t;
      t.path = s.from.string();
      t.title = fmt::format("T{}", i);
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

  fs::path music() const { return home_ / "Music"; }
  fs::path out() const { return target_root_ / "out"; }
  fs::path db_path() const { return home_ / "data/Corvane/library.db"; }
  const std::vector<Seed>& seeds() const { return seeds_; }

  cv::proc::Options options() const {
    cv::proc::Options o;
    o.env = {{"HOME", home_.path().string()},
             {"XDG_CONFIG_HOME", (home_ / "config").string()},
             {"XDG_DATA_HOME", (home_ / "data").string()}};
    return o;
  }

  // The organise request: every track from where it started to its target.
  std::string organise_line(int id) const {
    Json changes = Json::array();
    for (const Seed& s : seeds_)
      changes.push_back({{"track_id", s.id},
                         {"from", s.from.string()},
                         {"to", s.to.string()},
                         {"error", nullptr}});
    return Json{{"id", id}, {"cmd", "organize_apply"}, {"args", {{"changes", changes}}}}.dump() +
           "\n";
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
  std::int64_t playlist_ = 0;
  std::vector<Seed> seeds_;
};

// Reads what the fd has into `text`; false at end of file or on error.
bool read_some(int fd, std::string& text) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  text.append(buf, static_cast<std::size_t>(n));
  return true;
}

enum class Outcome { Killed, Finished, Failed };

// Starts the harness, sends the organise once it has answered a first request, and kills it
// with SIGKILL right after the `kill_after`-th change seen in the target folder and in the
// library's folder. Finished: the organise answered before that many changes were seen.
Outcome organise_and_kill(const CrashHome& home, int kill_after) {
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
  auto wait_for = [&](std::string_view reply, int watch) -> int {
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
    ::inotify_add_watch(watch, home.out().c_str(), mask);
    ::inotify_add_watch(watch, home.db_path().parent_path().c_str(), mask);
    (void)child->write_stdin(home.organise_line(2));
    int seen = 0;
    while (outcome == Outcome::Failed) {
      const int woke = wait_for("\"id\":2", watch);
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

// Starts the harness again (its set-up finishes what the journal holds) and organises the
// whole plan once more: moves already made are refused as stale, the rest must go through.
void restart_and_organise(const CrashHome& home) {
  auto run = cv::proc::run({harness_path()}, home.organise_line(1), home.options());
  ASSERT_TRUE(run) << run.error().chain();
  EXPECT_EQ(run->status.code, 0) << run->stderr_text;
  EXPECT_NE(run->stdout_text.find("{\"id\":1,\"ok\":true"), std::string::npos) << run->stdout_text;
}

// Kills the organise after the 1st, 2nd, 3rd ... change until one run finishes first, so
// every step of every move is cut short once. Targets go below `target_root` when given.
void kill_at_every_point(const fs::path& target_root, std::size_t file_size, int tracks) {
  int killed = 0;
  for (int kill_after = 1; kill_after < 2000; ++kill_after) {
    SCOPED_TRACE("killed after change " + std::to_string(kill_after));
    const fs::path root =
        target_root.empty() ? fs::path() : target_root / fmt::format("Music{}", kill_after);
    CrashHome home(root, file_size, tracks);
    const Outcome outcome = organise_and_kill(home, kill_after);
    ASSERT_NE(outcome, Outcome::Failed);
    // What the first start finds: never a row without its file.
    auto started = cv::proc::run({harness_path()}, "", home.options());
    ASSERT_TRUE(started && started->status.code == 0);
    home.expect_intact(false);
    restart_and_organise(home);
    home.expect_intact(true);
    if (!root.empty()) fs::remove_all(root);
    if (testing::Test::HasFailure() || outcome == Outcome::Finished) break;
    ++killed;
  }
  EXPECT_GT(killed, 0);
}

TEST(OrganizeCrash, KilledAtAnyPointOnOneFileSystemNoRowLosesItsFile) {
  kill_at_every_point({}, 64, 3);
}

dev_t device_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

TEST(OrganizeCrash, KilledAtAnyPointAcrossFileSystemsNoRowLosesItsFile) {
  // The copies go from the temporary folder to shared memory, another file system.
  char pattern[] = "/dev/shm/corvane-test-XXXXXX";
  if (::access("/dev/shm", W_OK) != 0 || !::mkdtemp(pattern))
    GTEST_SKIP() << "no second file system to move to";
  const fs::path other(pattern);
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{other};
  if (device_of(other) == device_of(fs::temp_directory_path()))
    GTEST_SKIP() << "the temporary folder is on the same file system";
  // Large enough to be copied in more than one piece.
  kill_at_every_point(other, 3 << 19, 2);
}

}  // namespace
}  // namespace corvane::organize_fixture
