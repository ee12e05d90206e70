/*
 * Checks how changes in a music folder become calls to rescan it: the filter that picks relevant
 * events, the debounce that merges bursts, and the inotify watcher on a real folder tree. The
 * debounce and the watcher work on threads of their own, so their callbacks write into small
 * collectors guarded by a mutex, and the test waits on a condition variable for up to 30 seconds.
 * Final counts are read only after the thread has ended: the debounce ends once the last sender is
 * gone, the watcher when it is destroyed.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "cv/core/library/watcher.hpp"
#include "support/temp_dir.hpp"

namespace cv::core::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only kind and names decide. A leading dot starts no extension, so "/m/.hidden" counts like a
// folder name, and one counting path is enough for the whole event. An empty path list counts for
// Rescan but not for Create.
TEST(WatcherFilter, AudioFilesAndNamesWithoutExtensionCount) {
  using K = FsEvent::Kind;
  struct Case {
    K kind;
    std::vector<fs::path> paths;
    bool counts;
  } cases[] = {{K::Create, {"/m/a.flac"}, true},
               {K::Remove, {"/m/Album"}, true},
               {K::Modify, {"/m/.hidden"}, true},
               {K::Create, {"/m/cover.jpg"}, false},
               {K::Create, {"/m/notes.txt"}, false},
               {K::Modify, {"/m/x.txt", "/m/y.MP3"}, true},
               {K::Rescan, {}, true},
               {K::Create, {}, false}};
  for (const auto& c : cases)
    EXPECT_EQ(counts_as_change({c.kind, c.paths}), c.counts) << c.paths.size();
}

// Counts the debounce's calls and lets a test wait for the next one.
struct Calls {
  std::mutex m;
  std::condition_variable cv;
  int n = 0;
  void add() {
    std::lock_guard l(m);
    ++n;
    cv.notify_all();
  }
  bool wait_for(int want) {
    std::unique_lock l(m);
    // The predicate is tested before sleeping, so a call that came before the wait is not missed.
    // False means the time ran out.
    return cv.wait_for(l, 30s, [&] { return n >= want; });
  }
  int count() {
    std::lock_guard l(m);
    return n;
  }
};

TEST(Debounce, ABurstGivesOneCall) {
  auto ch = make_change_channel();
  Calls calls;
  std::thread t([rx = std::move(ch.receiver), &calls]() mutable {
    run_debounce(std::move(rx), 500ms, [&] { calls.add(); });
  });
  // Twenty messages sent back to back fall within one quiet time of 500 ms and so give a single
  // call. The send after that call starts a new burst, which makes two.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(ch.sender.send());
  ASSERT_TRUE(calls.wait_for(1));
  EXPECT_TRUE(ch.sender.send());
  ASSERT_TRUE(calls.wait_for(2));
  { ChangeSender gone = std::move(ch.sender); }
  // The join returns only because the sender was destroyed just before, which closes the channel
  // and ends run_debounce. After it no further call can change the count.
  t.join();
  EXPECT_EQ(calls.count(), 2);
}

TEST(Debounce, ClosingDuringTheQuietWaitEndsWithoutACall) {
  auto ch = make_change_channel();
  Calls calls;
  // A quiet time far longer than the test: only the closing can end the wait.
  std::thread t([rx = std::move(ch.receiver), &calls]() mutable {
    run_debounce(std::move(rx), std::chrono::hours(1), [&] { calls.add(); });
  });
  // This message starts the quiet wait; closing the channel then drops it instead of making a last
  // call, so the count stays 0.
  EXPECT_TRUE(ch.sender.send());
  { ChangeSender gone = std::move(ch.sender); }
  t.join();
  EXPECT_EQ(calls.count(), 0);
}

TEST(Debounce, TheChannelStaysOpenWhileAnyCopyOfTheSenderLives) {
  auto ch = make_change_channel();
  // Moving ch.sender away hands over its share of the channel, so once that local dies the copy
  // alone keeps it open. The queued message is delivered first, and only the next wait reports
  // Closed.
  ChangeSender copy = ch.sender;
  { ChangeSender gone = std::move(ch.sender); }
  EXPECT_TRUE(copy.send());
  EXPECT_EQ(ch.receiver.wait(), ChangeWait::Message);
  { ChangeSender last = std::move(copy); }
  EXPECT_EQ(ch.receiver.wait(), ChangeWait::Closed);
}

// Collects the watcher's events; a test waits until one matching its predicate came.
struct Seen {
  std::mutex m;
  std::condition_variable cv;
  std::vector<FsEvent> events;
  // Searches everything collected since the start, so an event that arrived early is still found
  // and the order of events is not checked. The predicate runs under the lock and must not take it
  // again.
  bool wait_for(const std::function<bool(const FsEvent&)>& match) {
    std::unique_lock l(m);
    return cv.wait_for(l, 30s, [&] {
      for (const auto& e : events)
        if (match(e)) return true;
      return false;
    });
  }
};

bool has_path(const FsEvent& e, FsEvent::Kind kind, const fs::path& p) {
  return e.kind == kind && std::find(e.paths.begin(), e.paths.end(), p) != e.paths.end();
}

TEST(InotifyWatcher, FollowsNewAndMovedFoldersAndStopsCleanly) {
  cv::test::TempDir dir;
  fs::create_directories(dir / "music" / "old");
  // Declared before the watcher so that it is destroyed after it: the callback holds a reference
  // to it and runs on the watcher's thread.
  Seen seen;
  auto w = InotifyWatcher::create([&](const Result<FsEvent>& e) {
    if (!e) return;
    std::lock_guard l(seen.m);
    seen.events.push_back(*e);
    seen.cv.notify_all();
  });
  ASSERT_TRUE(w) << w.error().chain();
  ASSERT_TRUE((*w)->watch_recursive(dir / "music"));
  using K = FsEvent::Kind;
  const fs::path music = dir / "music";

  // A file in a folder that existed at the start, below the top.
  cv::test::write_file(music / "old" / "a.flac", "x");
  EXPECT_TRUE(seen.wait_for(
      [&](const FsEvent& e) { return has_path(e, K::Create, music / "old" / "a.flac"); }));

  // A folder made now is watched as it appears.
  fs::create_directories(music / "new" / "deeper");
  EXPECT_TRUE(
      seen.wait_for([&](const FsEvent& e) { return has_path(e, K::Create, music / "new"); }));
  // An inotify watch covers one folder, not those below it, and "deeper" may be made before "new"
  // has its watch. The file is reported only if the watcher also looks inside folders that appear.
  cv::test::write_file(music / "new" / "deeper" / "b.mp3", "x");
  EXPECT_TRUE(seen.wait_for([&](const FsEvent& e) {
    return has_path(e, K::Create, music / "new" / "deeper" / "b.mp3");
  }));

  // A folder renamed inside the tree is followed under its new name.
  fs::rename(music / "old", music / "renamed");
  EXPECT_TRUE(
      seen.wait_for([&](const FsEvent& e) { return has_path(e, K::Remove, music / "old"); }));
  EXPECT_TRUE(
      seen.wait_for([&](const FsEvent& e) { return has_path(e, K::Create, music / "renamed"); }));
  // An inotify watch stays with the folder through a rename, so a watcher that kept the old path
  // would report this file under "old".
  cv::test::write_file(music / "renamed" / "c.ogg", "x");
  EXPECT_TRUE(seen.wait_for(
      [&](const FsEvent& e) { return has_path(e, K::Create, music / "renamed" / "c.ogg"); }));

  // A folder moved in from outside with files already inside reports them.
  cv::test::write_file(dir / "outside" / "d.opus", "x");
  // The file was written where nothing is watched, so there is no event of its own for it; it can
  // only be found by listing the folder that arrived.
  fs::rename(dir / "outside", music / "moved-in");
  EXPECT_TRUE(seen.wait_for(
      [&](const FsEvent& e) { return has_path(e, K::Create, music / "moved-in" / "d.opus"); }));

  fs::remove(music / "renamed" / "c.ogg");
  EXPECT_TRUE(seen.wait_for(
      [&](const FsEvent& e) { return has_path(e, K::Remove, music / "renamed" / "c.ogg"); }));

  w->reset();  // joins the watcher's thread
  // Read without the lock, which is fine only because the thread that fills the list has been
  // joined.
  const std::size_t count = seen.events.size();
  cv::test::write_file(music / "after.flac", "x");
  EXPECT_EQ(seen.events.size(), count);
}

TEST(InotifyWatcher, AMissingFolderCannotBeWatched) {
  auto w = InotifyWatcher::create([](const Result<FsEvent>&) {});
  // Creating the watcher needs no folder; the error comes from watch_recursive.
  ASSERT_TRUE(w);
  auto st = (*w)->watch_recursive("/nonexistent-folder-for-the-test");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().outermost(), "No such file or directory");
}

}  // namespace
}  // namespace cv::core::library
