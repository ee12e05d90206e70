// Recursive watches over inotify: one watch per folder, new folders watched as they
// appear, moved-away folders dropped, and a wake-up descriptor for a clean stop.
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "cv/core/library/watcher.hpp"

namespace cv::core::library {

namespace fs = std::filesystem;

namespace {
// A rename inside the tree arrives as IN_MOVED_FROM plus IN_MOVED_TO, so handle() turns it into a
// Remove and a Create. IN_Q_OVERFLOW and IN_IGNORED are not asked for here because the kernel
// sends them regardless.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
}

// Two threads meet here: the caller's adds watches, the one started by create() sits in run().
// `mutex` guards `dirs` and `roots`; the descriptors and `handler` are set before the thread
// starts. The handler runs on the watcher thread with the mutex released.
struct InotifyWatcher::Impl {
  int inotify_fd = -1;
  int wake_fd = -1;
  FsEventHandler handler;
  std::mutex mutex;
  std::map<int, fs::path> dirs;  // watch descriptor -> folder
  std::vector<fs::path> roots;
  std::thread thread;

  // The thread must be joined before the descriptors close, or run() could poll numbers already
  // reused elsewhere. Destroying the watcher from inside its own handler would make the thread
  // join itself.
  ~Impl() {
    if (thread.joinable()) {
      // An eventfd takes writes of eight bytes. run() does not read the counter back, so the
      // wake-up stays pending even if the thread is busy in handle() at this moment.
      const std::uint64_t one = 1;
      (void)!::write(wake_fd, &one, sizeof one);
      thread.join();
    }
    if (inotify_fd >= 0) ::close(inotify_fd);  // drops every watch
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // 0 or the errno of adding the watch.
  int add_one(const fs::path& dir, bool follow) {
    const int wd =
        ::inotify_add_watch(inotify_fd, dir.c_str(), kMask | (follow ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) return errno;
    std::lock_guard lock(mutex);
    // The kernel returns the same descriptor for a folder already watched, so adding one again
    // only overwrites its path.
    dirs[wd] = dir;
    return 0;
  }

  // Watches the folders below `dir`; reports the entries found (they may predate the
  // watch). Only a full watch table is an error.
  Status add_below(const fs::path& dir, std::vector<fs::path>* found) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {};
    // The listing is collected and closed before descending, so one directory stream is open at a
    // time however deep the tree goes.
    std::vector<std::pair<fs::path, bool>> entries;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      fs::path p = dir / name;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        // Some file systems do not fill in d_type. lstat keeps a link to a folder from counting as
        // a folder, as DT_LNK does above.
        struct stat st {};
        is_dir = ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      entries.emplace_back(std::move(p), is_dir);
    }
    ::closedir(d);
    for (auto& [p, is_dir] : entries) {
      if (found) found->push_back(p);
      if (!is_dir) continue;
      if (int err = add_one(p, false); err == ENOSPC || err == ENOMEM)
        return fail(std::strerror(err));
      if (auto st = add_below(p, found); !st) return st;
    }
    return {};
  }

  // A watch follows the folder itself, not its path, so a folder moved away would go on sending
  // events under its old name.
  void forget_below(const fs::path& dir) {
    std::lock_guard lock(mutex);
    for (auto it = dirs.begin(); it != dirs.end();) {
      // With `dir` "/m/a", the folder "/m/a" gives "." and "/m/a/b" gives "b", so both go; "/m/ab"
      // gives "../ab" and stays.
      const auto rel = it->second.lexically_relative(dir);
      if (!rel.empty() && *rel.begin() != "..") {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
  }

  void report(FsEvent::Kind kind, std::vector<fs::path> paths) {
    handler(Result<FsEvent>(FsEvent{kind, std::move(paths)}));
  }

  void handle(const inotify_event& e) {
    // An overflow event belongs to no watch (its descriptor is -1), so it has to be dealt with
    // before the lookup below would discard it.
    if (e.mask & IN_Q_OVERFLOW) {
      report(FsEvent::Kind::Rescan, {});
      // Folders made while events were lost have no watch yet.
      std::vector<fs::path> roots_copy;
      {
        std::lock_guard lock(mutex);
        // Copied because add_below() takes the same non-recursive mutex through add_one().
        roots_copy = roots;
      }
      for (const auto& r : roots_copy) (void)add_below(r, nullptr);
      return;
    }
    fs::path dir;
    {
      std::lock_guard lock(mutex);
      auto it = dirs.find(e.wd);
      // Events queued before forget_below() dropped a watch can still be read afterwards, as can
      // the IN_IGNORED that the removal itself causes.
      if (it == dirs.end()) return;
      dir = it->second;
      if (e.mask & IN_IGNORED) {
        dirs.erase(it);
        return;
      }
    }
    const fs::path path = e.len > 0 && e.name[0] != '\0' ? dir / e.name : dir;
    const bool is_dir = e.mask & IN_ISDIR;
    if (e.mask & (IN_CREATE | IN_MOVED_TO)) {
      std::vector<fs::path> found;
      if (is_dir) {
        // The watch comes before the listing, so an entry made in between is seen at least once.
        // It may be seen by both, so the handler has to accept a repeated Create for one path.
        int err = add_one(path, false);
        Status st = err == ENOSPC || err == ENOMEM ? Status(fail(std::strerror(err)))
                                                   : add_below(path, &found);
        if (!st) handler(Result<FsEvent>(fail(std::move(st.error()))));
      }
      report(FsEvent::Kind::Create, {path});
      if (!found.empty()) report(FsEvent::Kind::Create, std::move(found));
    } else if (e.mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF)) {
      // Deleted folders need no such step: the kernel ends their watches and sends IN_IGNORED.
      if (is_dir && (e.mask & IN_MOVED_FROM)) forget_below(path);
      report(FsEvent::Kind::Remove, {path});
    } else if (e.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF)) {
      report(FsEvent::Kind::Modify, {path});
    }
  }

  void run() {
    alignas(inotify_event) char buf[16384];
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    while (true) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        handler(Result<FsEvent>(fail(std::strerror(errno))));
        return;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      const ssize_t n = ::read(inotify_fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        handler(Result<FsEvent>(fail(std::strerror(errno))));
        return;
      }
      for (ssize_t off = 0; off < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
        handle(*e);
        // `len` counts the NUL padding after the name. "a.mp3" is padded to 16 bytes, so with the
        // 16-byte header the next event starts 32 bytes on.
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }
};

InotifyWatcher::InotifyWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InotifyWatcher::~InotifyWatcher() = default;

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create(FsEventHandler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) return fail(std::strerror(errno));
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) return fail(std::strerror(errno));
  try {
    // The thread starts last because run() reads both descriptors at once. The raw pointer stays
    // good when `impl` is moved, since the Impl itself does not change address.
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return std::unique_ptr<InotifyWatcher>(new InotifyWatcher(std::move(impl)));
}

Status InotifyWatcher::watch_recursive(const fs::path& folder) {
  // The folder itself may be a link; its contents are not followed.
  if (int err = impl_->add_one(folder, true); err != 0) return fail(std::strerror(err));
  {
    std::lock_guard lock(impl_->mutex);
    // Recorded before the walk below, so a root whose walk fails part way is still walked again
    // after an overflow.
    impl_->roots.push_back(folder);
  }
  return impl_->add_below(folder, nullptr);
}

}  // namespace cv::core::library
