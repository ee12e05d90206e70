#pragma once
// The music-folder watcher: recursive inotify watches that report changes on a thread of
// their own, an unbounded channel of change signals, and the debounce that turns a burst
// of signals into one call once the folders have been quiet.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::core::library {

// --- change-signal channel ---------------------------------------------------------

struct ChangeChannelState;

// A sending end; copies are further sending ends. The channel closes when the last goes.
class ChangeSender {
 public:
  explicit ChangeSender(std::shared_ptr<ChangeChannelState> state);
  ChangeSender(const ChangeSender& other);
  ChangeSender(ChangeSender&& other) noexcept;
  ChangeSender& operator=(ChangeSender other) noexcept;
  ~ChangeSender();
  // False when the receiving end is gone.
  bool send() const;

 private:
  void release();
  std::shared_ptr<ChangeChannelState> state_;
};

enum class ChangeWait { Message, Timeout, Closed };

class ChangeReceiver {
 public:
  explicit ChangeReceiver(std::shared_ptr<ChangeChannelState> state);
  ChangeReceiver(ChangeReceiver&&) noexcept = default;
  ChangeReceiver& operator=(ChangeReceiver&&) noexcept = default;
  ~ChangeReceiver();
  // Takes one message; Closed once every sender is gone and nothing is pending.
  ChangeWait wait();
  ChangeWait wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::shared_ptr<ChangeChannelState> state_;
};

struct ChangeChannel {
  ChangeSender sender;
  ChangeReceiver receiver;
};
ChangeChannel make_change_channel();

// After a signal, waits until the folders count as quiet: Message when another signal came
// first (the wait starts over), Timeout once they are quiet, Closed when the channel closed.
using QuietWait = std::function<ChangeWait(ChangeReceiver&)>;

// `quiet` without a signal, on a monotonic clock.
QuietWait quiet_for(std::chrono::milliseconds quiet);

// Waits for a signal, then for the quiet (measured from the last signal), then calls
// `on_change` once; again and again until the channel closes, which ends it without a call.
void run_debounce(ChangeReceiver receiver, const QuietWait& wait_quiet,
                  const std::function<void()>& on_change);
void run_debounce(ChangeReceiver receiver, std::chrono::milliseconds quiet,
                  const std::function<void()>& on_change);

inline constexpr std::chrono::milliseconds kDebounceQuiet{2000};

// --- file-system watcher -----------------------------------------------------------

struct FsEvent {
  // Rescan: the kernel's queue overflowed and events were lost.
  enum class Kind { Create, Modify, Remove, Rescan };
  Kind kind = Kind::Modify;
  std::vector<std::filesystem::path> paths;
};

// Called on the watcher's own thread, with an event or an error report.
using FsEventHandler = std::function<void(const Result<FsEvent>&)>;

class InotifyWatcher {
 public:
  // Starts the watcher's thread. Failure: the system's text.
  static Result<std::unique_ptr<InotifyWatcher>> create(FsEventHandler handler);
  // Stops the thread and drops every watch.
  ~InotifyWatcher();
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  // Watches the folder and every folder below it; folders made later are watched as
  // they appear. Failure: the system's text for the folder itself or a full watch table.
  Status watch_recursive(const std::filesystem::path& folder);

  struct Impl;

 private:
  explicit InotifyWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The event filter's rule: a creation, modification or removal with at least one path
// that is an audio file or has no extension (folders, mostly); lost events always count.
bool counts_as_change(const FsEvent& event);

// A running watcher as the application keeps it: the watches with their handler, and
// the slot's own sending end. Dropping it closes the channel and ends the debounce.
struct FolderWatcher {
  std::unique_ptr<InotifyWatcher> fs;
  ChangeSender changes;
};

}  // namespace cv::core::library
